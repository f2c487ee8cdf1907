// GNOME Shell 45 and later (ES modules). The build puts this head, ../window-origins.js (shared
// with window-origins-shell43@quillderwaven.org, for GNOME Shell 43 and 44) and tail.js together.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

