// The known devices' window over Qt: a tool window of the main window with a notice line, the table
// and a row of buttons, all in the main window's background and the result list's colours and font.
#include "platform/known_devices_window.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <map>
#include <set>

#include "platform/accessibility.h"
#include "platform/controls.h"
#include "platform/main_window_widget.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"

namespace platform {
using namespace internal;
namespace {

enum Column { State, Ip, Mac, Name, FirstSeen, LastSeen, Columns };
constexpr int kSortRole = Qt::UserRole + 20;
constexpr int kMacRole = Qt::UserRole + 21;

// A row sorted by each column's own key: the caller's rank for 状态, the address as a number, the
// times as times, the texts as texts.
class Row : public QTreeWidgetItem {
public:
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole), theirs = other.data(column, kSortRole);
        if (mine.typeId() == QMetaType::LongLong && theirs.typeId() == QMetaType::LongLong)
            return mine.toLongLong() < theirs.toLongLong();
        return QString::compare(mine.toString(), theirs.toString(), Qt::CaseInsensitive) < 0;
    }
};

struct KnownWindow {
    QPointer<QWidget> window;
    QTreeWidget* table = nullptr;
    QLabel* notice = nullptr;
    QTimer* later = nullptr;
    std::function<std::vector<KnownDeviceRow>()> rows;
    KnownDevicesEvents events;
};

KnownWindow& known_window() {
    static KnownWindow state;
    return state;
}

std::vector<std::string> selected_macs() {
    std::vector<std::string> macs;
    if (QTreeWidget* table = known_window().table)
        for (QTreeWidgetItem* item : table->selectedItems())
            macs.push_back(item->data(0, kMacRole).toString().toStdString());
    return macs;
}

// The commands act on the rows selected when they run; a note and a forget take the current one.
void run_command(const std::function<void(const std::vector<std::string>&)>& command) {
    if (ws().ending) return;
    const std::vector<std::string> macs = selected_macs();
    if (!macs.empty() && command) command(macs);
}

QPushButton* command_button(const char* text, QWidget* parent,
                            std::function<void(const std::vector<std::string>&)> command) {
    auto* button = new QPushButton(to_qt(text), parent);
    QObject::connect(button, &QPushButton::clicked, button, [command] { run_command(command); });
    return button;
}

qlonglong address_key(const std::string& ip) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return -1;
    return (qlonglong{a} << 24) | (b << 16) | (c << 8) | d;
}

QString local_time(std::int64_t when) {
    return when > 0 ? QDateTime::fromSecsSinceEpoch(when).toString("yyyy-MM-dd HH:mm:ss") : QString();
}

void fill(QTreeWidgetItem& item, const KnownDeviceRow& row) {
    item.setData(0, kMacRole, QString::fromStdString(row.mac));
    item.setText(State, to_qt(row.state));
    item.setData(State, kSortRole, qlonglong{row.rank});
    item.setText(Ip, QString::fromStdString(row.ip));
    item.setData(Ip, kSortRole, address_key(row.ip));
    item.setText(Mac, QString::fromStdString(row.mac));
    item.setData(Mac, kSortRole, QString::fromStdString(row.mac));
    item.setData(Mac, Qt::AccessibleDescriptionRole, QString::fromStdString(row.maker.utf8));
    item.setToolTip(Mac, QString::fromStdString(row.maker.utf8));
    const QString name = QString::fromStdString(row.name.utf8), source = QString::fromStdString(row.source);
    const QString note = QString::fromStdString(row.note.utf8);
    item.setText(Name, note.isEmpty() ? name : note);
    item.setData(Name, kSortRole, item.text(Name));
    QString about = source;
    if (!note.isEmpty()) about = to_qt("备注") + (name.isEmpty() ? QString() : to_qt("（") + name + to_qt("）"));
    item.setData(Name, Qt::AccessibleDescriptionRole, about);
    item.setToolTip(Name, about);
    const QVariant secondary = known_window().table->property(kSecondaryColourProperty);
    if ((!note.isEmpty() || (!source.isEmpty() && source != "DNS")) && secondary.isValid())
        item.setForeground(Name, secondary.value<QColor>());
    else item.setData(Name, Qt::ForegroundRole, QVariant());
    item.setText(FirstSeen, local_time(row.first_seen));
    item.setData(FirstSeen, kSortRole, qlonglong{row.first_seen});
    item.setText(LastSeen, local_time(row.last_seen));
    item.setData(LastSeen, kSortRole, qlonglong{row.last_seen});
}

// The main list's looks: its font, colours and frame, and the main window's background.
void take_looks(QWidget& window, QTreeWidget& table, HWND looks_of) {
    if (QWidget* main = ws().main_window.data()) {
        window.setPalette(main->palette());
        window.setAutoFillBackground(true);
    }
    if (auto* list = qobject_cast<QTreeWidget*>(widget_of(looks_of))) {
        table.setFont(list->font());
        table.setStyleSheet(list->styleSheet());
        table.setProperty(kSecondaryColourProperty, list->property(kSecondaryColourProperty));
    }
}

QDialog* make_window(HWND looks_of) {
    KnownWindow& state = known_window();
    // A dialog without modality: screen readers take it for the window of its own that it is, and
    // the main window goes on taking input (a sweep, the list's commands) while it is open.
    auto* window = new QDialog(ws().main_window.data(), Qt::Window);
    window->setModal(false);
    window->setSizeGripEnabled(true);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(to_qt("已知设备"));
    window->setAccessibleName(to_qt("已知设备"));
    window->resize(800, 380);
    auto* layout = new QVBoxLayout(window);
    state.notice = new QLabel(window);
    state.notice->setTextFormat(Qt::PlainText);
    state.notice->setWordWrap(true);
    state.notice->hide();
    layout->addWidget(state.notice);
    state.table = new QTreeWidget(window);
    QTreeWidget* table = state.table;
    table->setAccessibleName(to_qt("已知设备"));
    speak_current_row_on_focus(table);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setColumnCount(Columns);
    table->setHeaderLabels(
        {to_qt("状态"), "IP", to_qt("MAC地址"), to_qt("机器名称"), to_qt("首次发现"), to_qt("最后发现")});
    const int widths[Columns] = {90, 110, 130, 150, 135, 135};
    for (int column = 0; column < Columns; ++column) table->setColumnWidth(column, widths[column]);
    table->setSortingEnabled(true);
    table->sortByColumn(State, Qt::AscendingOrder);
    take_looks(*window, *table, looks_of);
    state.notice->setFont(table->font());
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    QPushButton* wake = command_button("唤醒", window, [](const auto& macs) { known_window().events.wake(macs); });
    QPushButton* note =
        command_button("备注…", window, [](const auto& macs) { known_window().events.note(macs.front()); });
    QPushButton* forget =
        command_button("忘记此设备", window, [](const auto& macs) { known_window().events.forget(macs.front()); });
    auto* close = new QPushButton(to_qt("关闭"), window);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    for (QPushButton* button : {wake, note, forget}) buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The same commands in the table's context menu, and from the keyboard: F2 for a note (as in
    // the main list), Delete to forget, Ctrl+W to wake, Escape to close.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    const struct {
        QPushButton* button;
        const char* keys;
    } entries[] = {{wake, "Ctrl+W"}, {note, "F2"}, {forget, "Delete"}};
    for (const auto& entry : entries) {
        auto* action = new QAction(entry.button->text(), table);
        action->setShortcut(QKeySequence(QString::fromLatin1(entry.keys)));
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, entry.button, &QPushButton::click);
        table->addAction(action);
    }
    auto* escape = new QAction(window);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(escape, &QAction::triggered, window, &QWidget::close);
    window->addAction(escape);
    // The buttons follow the selection: nothing to act on, nothing to press.
    const auto follow = [wake, note, forget] {
        const int selected = static_cast<int>(selected_macs().size());
        wake->setEnabled(selected > 0);
        note->setEnabled(selected == 1);
        forget->setEnabled(selected == 1);
    };
    QObject::connect(table, &QTreeWidget::itemSelectionChanged, window, follow);
    follow();
    state.later = new QTimer(window);
    state.later->setSingleShot(true);
    state.later->setInterval(100);
    QObject::connect(state.later, &QTimer::timeout, window, [] {
        if (known_window().rows) SetKnownDevicesRows(known_window().rows());
    });
    QObject::connect(window, &QObject::destroyed, [] {
        known_window().table = nullptr;
        known_window().later = nullptr;
    });
    return window;
}

}  // namespace

void ShowKnownDevicesWindow(HWND looks_of, KnownDevicesEvents events, const std::vector<KnownDeviceRow>& rows) {
    KnownWindow& state = known_window();
    state.events = std::move(events);
    if (!state.window) state.window = make_window(looks_of);
    SetKnownDevicesRows(rows);
    state.window->show();
    state.window->raise();
    state.window->activateWindow();
    state.table->setFocus();
}

bool KnownDevicesWindowShown() { return known_window().window && known_window().window->isVisible(); }

void SetKnownDevicesRows(const std::vector<KnownDeviceRow>& rows) {
    QTreeWidget* table = known_window().table;
    if (!table || !known_window().window) return;
    std::set<QString> selected;
    for (const std::string& mac : selected_macs()) selected.insert(QString::fromStdString(mac));
    QString current = table->currentItem() ? table->currentItem()->data(0, kMacRole).toString() : QString();
    // Rows kept by their MAC where they are, so that a screen reader's place and the selection stay.
    std::map<QString, QTreeWidgetItem*> by_mac;
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        by_mac[table->topLevelItem(i)->data(0, kMacRole).toString()] = table->topLevelItem(i);
    table->setSortingEnabled(false);
    std::set<QString> wanted;
    for (const KnownDeviceRow& row : rows) {
        const QString mac = QString::fromStdString(row.mac);
        wanted.insert(mac);
        QTreeWidgetItem* item = by_mac.count(mac) ? by_mac[mac] : nullptr;
        if (!item) {
            item = new Row;
            table->addTopLevelItem(item);
        }
        fill(*item, row);
    }
    for (const auto& [mac, item] : by_mac)
        if (!wanted.count(mac)) delete item;
    table->setSortingEnabled(true);
    // A keyboard user lands on a row, which a screen reader reads out: the first one, selected,
    // until they move.
    if (current.isEmpty() && table->topLevelItemCount() > 0) {
        current = table->topLevelItem(0)->data(0, kMacRole).toString();
        if (selected.empty()) selected.insert(current);
    }
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = table->topLevelItem(i);
        const QString mac = item->data(0, kMacRole).toString();
        if (mac == current) table->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(selected.count(mac) != 0);
    }
}

void KnownDevicesRowsChanged(std::function<std::vector<KnownDeviceRow>()> rows) {
    KnownWindow& state = known_window();
    state.rows = std::move(rows);
    if (state.window && state.later && !state.later->isActive()) state.later->start();
}

void SetKnownDevicesNotice(const std::string& notice) {
    QLabel* label = known_window().notice;
    if (!label || !known_window().window) return;
    label->setText(to_qt(notice));
    label->setVisible(!notice.empty());
}

}  // namespace platform
