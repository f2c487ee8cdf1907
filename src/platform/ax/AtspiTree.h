#pragma once

#include "AtspiElements.h"
#include "AtspiText.h"

#include <QList>

namespace qw::atspi {

// Walks of an application's element tree: parents, children, windows, and where its focus is.
// Every walk is bounded. Main thread only.
class Tree {
public:
    // Bounds of the walks the layer makes on its own.
    static constexpr int focusSearchDepth = 30;
    static constexpr int focusSearchNodes = 4000;
    static constexpr int containerSearchNodes = 1500;
    static constexpr int windowSearchDepth = 50;
    static constexpr int childrenLimit = 2000;

    Tree(Applications &applications, Elements &elements) : m_applications(applications), m_elements(elements) {}

    // The parent; none above a top level (the desktop is not one).
    Acc parentOf(AtspiAccessible *a);
    QList<Acc> children(AtspiAccessible *a);
    // The window (the child of the application) that holds the element.
    Acc topLevelOf(AtspiAccessible *a);
    // The same, kept while the element is the one asked about.
    Acc cachedTopLevelOf(AtspiAccessible *a);
    Acc activeWindow(AtspiAccessible *app);
    // Whether the top the element's parents lead to, asked now, is an active window. A browser's
    // tab in the background ends at its document (Chromium keeps its field FOCUSED there);
    // LibreOffice's objects end at an office frame of their own, active while the window is.
    bool inActiveWindow(AtspiAccessible *a);
    // The application's focused element: from its focus events while nothing happened there,
    // else found by a search of its active window; below a focused container, its text element.
    Acc focusedElement(AtspiAccessible *app);
    static bool hasText(AtspiAccessible *a);
    // The element of the application's windows that lists `a` among its children, where `a`'s own
    // parent is elsewhere (a toolkit showing another's objects); searched a few levels down.
    Acc holderOf(AtspiAccessible *a);
    // Whether the selection in this paragraph goes on into its neighbours (LibreOffice and web
    // content hold one element per paragraph, each with its part of the selection): then the
    // element holds only part of it.
    bool selectionRunsBeyond(AtspiAccessible *a, AtspiText *t, AtspiRole role);
    void forget(AtspiAccessible *a);

private:
    bool isBelow(AtspiAccessible *a, AtspiAccessible *ancestor);
    Acc searchFocused(AtspiAccessible *root, int maxNodes, bool intoContainers = true);
    Acc textBelow(AtspiAccessible *container, const ApplicationRecord *record);

    Applications &m_applications;
    Elements &m_elements;
    bool neighbourSelected(AtspiAccessible *a, bool before, bool after);

    Acc m_topLevelFor, m_topLevel;
    // The last answer of selectionRunsBeyond, good while its application sent no notice.
    struct {
        Acc acc;
        quint64 notices = 0;
        bool beyond = false;
    } m_runsBeyond;
    static constexpr int emptyNeighboursSkipped = 20;
    static constexpr int holderSearchDepth = 5;
    static constexpr int holderSearchNodes = 200;
};

} // namespace qw::atspi
