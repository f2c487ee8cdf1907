// GNOME Shell 43 and 44. The build puts this head, ../window-origins.js (shared with
// window-origins@quillderwaven.org, for GNOME Shell 45 and later) and tail.js together.
/* exported init */
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

