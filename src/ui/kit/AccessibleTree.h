#pragma once

class QWidget;

namespace qw::kit {

// Keeps the accessibility tree of clients that were running all along (a screen reader started
// before the program caches what it read) in step with the widgets. Qt 6.4's widgets tell them
// nothing when a widget joins the tree (created into a shown parent, a page put in, a window
// opened), moves to another parent or leaves it (deleted, later or at once), and no id of a gone
// object is given again to a new one. Installed once for the whole application; idempotent.
void followAccessibleTree();

// Deletes a widget that is part of the tree now, telling clients first. A widget deleted at once
// cannot be announced from outside (its interface is no longer valid while it is destroyed);
// deleteLater is followed as it is.
void deleteAnnounced(QWidget *widget);

} // namespace qw::kit
