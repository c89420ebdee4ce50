// The controls as Qt widgets: their looks (colours, fonts, pictures), the edit boxes' typing rules,
// and the list's copying (Ctrl+C and its context menu).
#include "platform/controls.h"

#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include "platform/decor.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"

namespace platform::internal {
namespace {

class DigitsAndMinusFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (typed.isEmpty() || !typed.front().isPrint()) return false;
        const QChar character = typed.front();
        return !((character >= u'0' && character <= u'9') || character == u'-');
    }
};

// The font a control's look asks for; "微软雅黑" is substituted by the CJK face the program ships
// with (see InitialiseWindowSystem).
QFont font_for(const Look& look) {
    QFont font = QApplication::font();
    if (!look.font_face.empty()) font.setFamily(to_qt(look.font_face));
    if (look.font_pixels > 0) font.setPixelSize(look.font_pixels);
    return font;
}

QColor background_of(const Look& look) {
    return look.background ? ToColour(*look.background) : QApplication::palette().color(QPalette::Button);
}

// What a copy takes of a row: one cell, or (column -1) every cell, joined by tabs.
QString copied_text(const QStringList& cells, int column) {
    if (column < 0) return cells.join('\t');
    return column < cells.size() ? cells[column] : QString();
}

QStringList cells_of(const QTreeWidgetItem& item) {
    QStringList cells;
    for (int column = 0; column < item.columnCount(); ++column) cells << item.text(column);
    return cells;
}

void put_on_clipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

// Ctrl+C copies the selected row; the context menu offers the entries for the row under the
// mouse. Nothing happens where no row is selected.
void add_copying(QTreeWidget* list, const std::vector<CopyEntry>& entries) {
    auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(copy, &QShortcut::activated, list, [list] {
        QTreeWidgetItem* item = list->currentItem();
        if (item && item->isSelected()) put_on_clipboard(copied_text(cells_of(*item), -1));
    });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, entries](const QPoint& at) {
        QTreeWidgetItem* item = list->itemAt(at);
        if (item) list->setCurrentItem(item);
        item = list->currentItem();
        if (!item || !item->isSelected()) return;
        const QStringList cells = cells_of(*item);  // what the user saw when the menu opened
        auto* menu = new QMenu(list);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const CopyEntry& entry : entries) {
            const int column = entry.column;
            QObject::connect(menu->addAction(to_qt(entry.text)), &QAction::triggered, list,
                             [cells, column] { put_on_clipboard(copied_text(cells, column)); });
        }
        menu->popup(list->viewport()->mapToGlobal(at));
    });
}

}  // namespace

QWidget* make_widget(const ControlDescription& control) {
    const Look& look = control.look;
    switch (control.kind) {
        case ControlKind::Label:
        case ControlKind::TransparentLabel: {
            auto* label = new QLabel(to_qt(control.text));
            label->setTextFormat(Qt::PlainText);  // an ampersand is drawn like any other character
            label->setWordWrap(false);
            label->setAlignment(to_qt(look.alignment) | Qt::AlignVCenter);
            label->setFont(font_for(look));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ToColour(look.text_colour));
            if (control.kind == ControlKind::Label) {
                // A plain label fills its whole area with its background before the text.
                palette.setColor(QPalette::Window, background_of(look));
                label->setAutoFillBackground(true);
            } else {
                // A header label fills nothing: the header picture shows around and through it.
                label->setAttribute(Qt::WA_TranslucentBackground);
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            label->setPalette(palette);
            return label;
        }
        case ControlKind::EditBox: {
            auto* edit = new QLineEdit(to_qt(control.text));
            edit->setAlignment(to_qt(look.alignment) | Qt::AlignVCenter);
            if (control.edit.limit > 0) edit->setMaxLength(control.edit.limit);
            if (control.edit.typing == Typing::DigitsAndMinus) edit->installEventFilter(new DigitsAndMinusFilter(edit));
            edit->setFont(font_for(look));
            edit->setStyleSheet(
                QString("QLineEdit { color: %1; background: %2; border: 1px solid #000000; padding: 0; }")
                    .arg(ToColour(look.text_colour).name(), background_of(look).name()));
            return edit;
        }
        case ControlKind::ListView: {
            auto* list = new QTreeWidget;
            list->setRootIsDecorated(false);
            list->setItemsExpandable(false);
            list->setUniformRowHeights(true);
            list->setSortingEnabled(false);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            list->setColumnCount(static_cast<int>(control.columns.size()));
            QStringList titles;
            for (const auto& column : control.columns) titles << to_qt(column.title);
            list->setHeaderLabels(titles);
            list->header()->setSectionsClickable(true);  // clicking a header does nothing
            list->header()->setSectionsMovable(false);
            list->header()->setStretchLastSection(false);
            for (int i = 0; i < static_cast<int>(control.columns.size()); ++i) {
                list->setColumnWidth(i, control.columns[static_cast<std::size_t>(i)].width);
                list->headerItem()->setTextAlignment(i, to_qt(control.columns[static_cast<std::size_t>(i)].alignment));
            }
            list->setFont(font_for(look));
            list->setStyleSheet(QString("QTreeWidget { color: %1; background: %2; border: 1px solid #000000; }")
                                    .arg(ToColour(look.text_colour).name(), background_of(look).name()));
            if (!control.copy_menu.empty()) add_copying(list, control.copy_menu);
            return list;
        }
        case ControlKind::PictureBox:
            return new PictureBox(look.pictures.empty() ? QImage() : DecodeJpeg(look.pictures.front()), look.drawing,
                                  background_of(look));
        case ControlKind::ImageButton: {
            std::vector<QImage> pictures;
            for (const std::string_view picture : look.pictures) pictures.push_back(DecodeJpeg(picture));
            auto* button = new ImageButton(to_qt(control.text), std::move(pictures));
            button->setFont(font_for(look));
            return button;
        }
    }
    return nullptr;
}

}  // namespace platform::internal
