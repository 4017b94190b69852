#pragma once

// What a screen reader finds on a window, through Qt's accessibility interfaces: every control a person
// can click or reach with the keyboard (the views' Tappables, text fields, anything Tab stops at) must be
// in the window's accessibility tree with a role and a name. A control marked `Accessible.ignored` (a
// backdrop that only takes clicks off what lies under it) must not be a keyboard stop either. A web view
// counts as its page's document, which must have a name.

#include <algorithm>
#include <functional>
#include <vector>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

namespace frontend_testing {

// The item's `Accessible` attached object, when the view gave it one.
inline QObject* accessibleAttached(QQuickItem* item) {
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) {
            return child;
        }
    }
    return nullptr;
}

// How an item is named in the problems: its object name, else its type, and where it is.
inline QString describeItem(QQuickItem* item) {
    const QPointF at = item->mapToScene(QPointF(0, 0));
    QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                : item->objectName();
    for (auto* p = item->parentItem(); p && name.size() < 200; p = p->parentItem()) {
        if (!p->objectName().isEmpty()) {
            name += QStringLiteral(" in ") + p->objectName();
            break;
        }
    }
    return QStringLiteral("%1 at (%2, %3)").arg(name).arg(at.x()).arg(at.y());
}

// A web view: a client area whose one child is the page's document.
inline bool isWebPageHost(QAccessibleInterface* node) {
    if (node->role() != QAccessible::Client || node->childCount() != 1) {
        return false;
    }
    QAccessibleInterface* document = node->child(0);
    return document && document->role() == QAccessible::WebDocument;
}

// One line per visible control a screen reader would miss or could not name; empty when none.
inline QStringList accessibilityProblems(QQuickWindow* window) {
    QStringList problems;
    QSet<QObject*> inTree;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 100) {
            return;
        }
        if (QObject* object = node->object()) {
            inTree.insert(object);
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    if (inTree.isEmpty()) {
        return {QStringLiteral("the window has no accessibility tree")};
    }

    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible() || !item->isEnabled() || item->opacity() == 0) {
            return;
        }
        const bool tappable = QString::fromLatin1(item->metaObject()->className()).startsWith("Tappable");
        const bool field = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        const bool keyboardStop = item->activeFocusOnTab();
        if (tappable || (field && !item->property("readOnly").toBool()) || keyboardStop) {
            QObject* attached = accessibleAttached(item);
            const bool ignored = attached && attached->property("ignored").toBool();
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
            if (node && !ignored && isWebPageHost(node)) {
                // The page's document names it once a screen reader turns the engine's tree on; until
                // then (always, offscreen) the view's own name for it stands in. The items under the
                // view are the engine's, drawing the page.
                const QString name = node->child(0)->text(QAccessible::Name).trimmed().isEmpty() && attached
                                         ? attached->property("name").toString()
                                         : node->child(0)->text(QAccessible::Name);
                if (name.trimmed().isEmpty()) {
                    problems << describeItem(item) + QStringLiteral(": a web page without a name");
                } else if (!inTree.contains(item)) {
                    problems << describeItem(item) +
                                    QStringLiteral(": not in the window's accessibility tree");
                }
                return;
            }
            if (ignored) {
                if (keyboardStop) {
                    problems << describeItem(item) +
                                    QStringLiteral(": the keyboard stops here, a screen reader does not");
                }
            } else if (!node || node->role() == QAccessible::NoRole || node->role() == QAccessible::Client) {
                problems << describeItem(item) + QStringLiteral(": no accessible role");
            } else if (node->text(QAccessible::Name).trimmed().isEmpty()) {
                problems << describeItem(item) + QStringLiteral(": no accessible name");
            } else if (!inTree.contains(item)) {
                problems << describeItem(item) + QStringLiteral(": not in the window's accessibility tree");
            }
        }
        for (auto* child : item->childItems()) {
            visit(child);
        }
    };
    visit(window->contentItem());
    return problems;
}

// What a screen reader steps through, in the order it reads it (the window's accessibility tree, depth
// first): the controls, texts and pictures that lie in the window, visible and enabled. A web view is
// read as one, its page.
inline std::vector<QQuickItem*> readingOrder(QQuickWindow* window) {
    std::vector<QQuickItem*> read;
    const QRectF shown(QPointF(0, 0), window->size());
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 100) {
            return;
        }
        auto* item = qobject_cast<QQuickItem*>(node->object());
        const bool webPage = isWebPageHost(node);
        const QAccessible::Role role = node->role();
        if (item && item->isVisible() && item->isEnabled() && item->opacity() > 0 &&
            (webPage || (role != QAccessible::NoRole && role != QAccessible::Client &&
                         role != QAccessible::Window && role != QAccessible::Pane)) &&
            item->mapRectToScene(item->boundingRect()).intersects(shown)) {
            read.push_back(item);
        }
        if (webPage) {
            return;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return read;
}

// The items Tab reaches in turn from the window's first stop, once round, that lie in the window; the
// stops inside a web view are its page's, and count as the view.
inline std::vector<QQuickItem*> tabOrder(QQuickWindow* window) {
    std::vector<QQuickItem*> stops;
    const QRectF shown(QPointF(0, 0), window->size());
    QSet<QQuickItem*> seen;
    QSet<QQuickItem*> webViews;
    const auto insideWebView = [&](QQuickItem* item) {
        for (auto* p = item->parentItem(); p; p = p->parentItem()) {
            if (webViews.contains(p)) {
                return true;
            }
        }
        return false;
    };
    for (QQuickItem* item = window->contentItem()->nextItemInFocusChain(true); item && !seen.contains(item);
         item = item->nextItemInFocusChain(true)) {
        seen.insert(item);
        if (item == window->contentItem() || insideWebView(item) ||
            !item->mapRectToScene(item->boundingRect()).intersects(shown)) {
            continue;
        }
        stops.push_back(item);
        if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
            node && isWebPageHost(node)) {
            webViews.insert(item);
        }
    }
    return stops;
}

// Where the reading order leaves the screen's: each thing read must follow the one before it on the
// screen, lower down, or on the same row (the two overlap by half the smaller height at least) further
// along it (to the right; to the left with `rightToLeft`). And Tab must stop at the keyboard's controls
// in that same order. One line per step out of place; empty when none.
inline QStringList readingOrderProblems(QQuickWindow* window, bool rightToLeft = false) {
    QStringList problems;
    const std::vector<QQuickItem*> controls = readingOrder(window);
    const auto rect = [](QQuickItem* item) { return item->mapRectToScene(item->boundingRect()); };
    for (std::size_t i = 1; i < controls.size(); ++i) {
        const QRectF before = rect(controls[i - 1]);
        const QRectF after = rect(controls[i]);
        const double overlap =
            std::min(before.bottom(), after.bottom()) - std::max(before.top(), after.top());
        const bool sameRow = overlap >= std::min(before.height(), after.height()) / 2;
        const bool inOrder = sameRow ? (rightToLeft ? after.right() <= before.right() + 0.5
                                                    : after.left() >= before.left() - 0.5)
                                     : after.top() >= before.top() - 0.5;
        if (!inOrder) {
            problems << describeItem(controls[i]) + QStringLiteral(" is read after ") +
                            describeItem(controls[i - 1]);
        }
    }
    std::vector<QQuickItem*> keyboardControls;
    std::copy_if(controls.begin(), controls.end(), std::back_inserter(keyboardControls),
                 [](QQuickItem* item) { return item->activeFocusOnTab(); });
    const std::vector<QQuickItem*> stops = tabOrder(window);
    if (stops != keyboardControls) {
        QStringList read;
        QStringList tabbed;
        for (auto* item : keyboardControls) {
            read << describeItem(item);
        }
        for (auto* item : stops) {
            tabbed << describeItem(item);
        }
        problems << QStringLiteral("Tab goes\n  ") + tabbed.join(QStringLiteral("\n  ")) +
                        QStringLiteral("\nwhere a screen reader reads\n  ") +
                        read.join(QStringLiteral("\n  "));
    }
    return problems;
}

}  // namespace frontend_testing
