// The input box over QDialog: it takes the main window's background and the looks of the window's
// own edit boxes, so that it reads as part of the window and not as a stock dialog.
#include "platform/input_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "platform/main_window_widget.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"

namespace platform {
using namespace internal;
namespace {

// At most so many characters (code points), as the caller counts them: Qt's own limit counts UTF-16
// units, so it lets half as many characters beyond the first plane in (an emoji takes two) and
// cuts one in half. What is typed or pasted past the limit is left out, as with Qt's limit.
class CharacterLimit : public QValidator {
public:
    CharacterLimit(int most, QObject* parent) : QValidator(parent), most_(most) {}

    State validate(QString& text, int& cursor) const override {
        qsizetype characters = QStringView(text).toUcs4().size();
        // The character that ends at `at`: two units for a surrogate pair.
        const auto width = [&](qsizetype at) {
            return at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate() ? 2 : 1;
        };
        for (; characters > most_ && cursor > 0; --characters) {  // what was just put in, before the cursor
            const int units = width(cursor);
            text.remove(cursor - units, units);
            cursor -= units;
        }
        for (; characters > most_; --characters) text.chop(width(text.size()));
        return Acceptable;
    }

private:
    const int most_;
};

}  // namespace

std::optional<std::string> InputBox(const std::string& title, const std::string& prompt, const std::string& initial,
                                    int most_characters) {
    QWidget* main = ws().main_window.data();
    QDialog dialog(main);
    dialog.setWindowTitle(to_qt(title));
    dialog.setModal(true);
    if (main) {
        dialog.setPalette(main->palette());
        dialog.setAutoFillBackground(true);
    }
    auto* label = new QLabel(to_qt(prompt), &dialog);
    label->setTextFormat(Qt::PlainText);
    QPalette label_palette = label->palette();
    label_palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(label_palette);
    auto* edit = new QLineEdit(QString::fromUtf8(initial), &dialog);
    // A screen reader hears the box by its title and then what the prompt asks, which the box is
    // otherwise not told of (a reader speaks the focused box, not the label above it).
    edit->setAccessibleName(to_qt(title));
    edit->setAccessibleDescription(to_qt(prompt));
    label->setBuddy(edit);
    edit->setValidator(new CharacterLimit(most_characters, edit));
    edit->setMinimumWidth(280);
    // The first edit box of the window lends its looks: font, colours and border.
    if (const QLineEdit* model = main ? main->findChild<QLineEdit*>() : nullptr) {
        edit->setFont(model->font());
        label->setFont(model->font());
        edit->setStyleSheet(model->styleSheet());
    }
    edit->selectAll();
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(to_qt("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(to_qt("取消"), QDialogButtonBox::RejectRole);
    buttons->setStyleSheet(
        "QPushButton { color: #FFFFFF; background: #606060; border: 1px solid #000000; padding: 3px 14px; }"
        "QPushButton:focus { border: 1px solid #FF8000; }");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text().toUtf8().toStdString();
}

}  // namespace platform
