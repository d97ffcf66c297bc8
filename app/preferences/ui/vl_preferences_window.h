// The preferences window: a toolbar of five pane items (General, Tag Types, File List, Tag
// Panel, Export) over the pane shown. Every setting is stored by the panes as it changes; the
// window only swaps panes and sizes itself to them: 600 wide, the content area exactly as high
// as the pane's designed height, the top-left corner kept, no animation.
//
// Panes come from a table from pane identifier to factory, filled by registerPreferencesPane();
// an item whose identifier has no factory does nothing when clicked. Each pane is made on the
// first selection of its item and kept while the window lives; closing the window (or Escape, or
// Ctrl+W, whichever control has the keyboard) hides it and keeps the panes. The first pane shown
// is "General"; a window shown again shows the pane shown last.
//
// The toolbar is one stop of the keyboard's Tab order: Tab reaches the item of the pane shown, the
// Left and Right arrow keys move between the items, and Space or Return chooses one.
//
// Main thread only.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QActionGroup;
class QToolBar;
class VLPreferencePane;

class PreferencesWindowController : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int windowWidth = 600;

    using PaneFactory = std::function<VLPreferencePane*(QWidget* parent)>;

    // One toolbar item per pane, in toolbar order.
    struct PreferencesToolbarItem {
        QString identifier;
        QString name;      // toolbar label and window title
        QString iconName;  // theme icon; a standard icon stands in where the theme has none
    };
    static QList<PreferencesToolbarItem> makeToolbarItems();

    explicit PreferencesWindowController(QWidget* parent = nullptr);
    ~PreferencesWindowController() override;

    // Adds (or replaces) the factory of the pane with this identifier. A pane already made stays.
    void registerPreferencesPane(const QString& identifier, PaneFactory factory);
    bool hasPaneFactory(const QString& identifier) const;

    // Shows the pane: made on first use, told it appears, the window titled and sized for it.
    // Nothing happens for an unknown identifier, a missing factory, or the pane already shown.
    void selectPane(const QString& identifier);
    // The identifier of the pane shown; empty before the first.
    QString selectedPaneIdentifier() const { return selectedIdentifier_; }
    // The pane made for the identifier; none before its first selection.
    VLPreferencePane* pane(const QString& identifier) const;
    QAction* toolbarAction(const QString& identifier) const;
    // The area that holds the pane shown.
    QWidget* contentView() const { return content_; }

    // Escape and Ctrl+W: hides the window.
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setUpToolbar();
    VLPreferencePane* paneController(const QString& identifier);
    void resizeWindowToFit(VLPreferencePane* pane);
    void checkSelectedItem();
    // Moves the keyboard from the item `from` to its neighbour (`step` -1 or +1), if there is one.
    void focusNeighbourItem(QAction* from, int step);

    QList<PreferencesToolbarItem> toolbarItems_;
    QHash<QString, PaneFactory> factories_;
    QHash<QString, QPointer<VLPreferencePane>> viewControllers_;
    QString selectedIdentifier_;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* toolbarGroup_ = nullptr;
    QWidget* content_ = nullptr;
    bool isShown_ = false;
};
