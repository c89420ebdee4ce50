// The message box: a modal box with its own loop on the user-interface thread; from a worker, a
// box shown there without a loop of its own while the worker waits for its answer.
#include "platform/message_box.h"

#include <QMessageBox>

#include <cstdio>
#include <future>
#include <memory>

#include "platform/hand_over.h"
#include "platform/process.h"
#include "platform/qt_text.h"
#include "platform/window_state.h"

namespace platform {
using namespace internal;
namespace {

QMessageBox* make_box(const std::string& title, const std::string& body) {
    auto* box = new QMessageBox(QMessageBox::Critical, to_qt(title), to_qt(body), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    return box;
}

// Where no box can be shown (no window system, or it is gone), its texts go to the error output.
int print_instead(const std::string& title, const std::string& body) {
    std::fprintf(stderr, "%s\n%s\n", GbkToUtf8(title).c_str(), GbkToUtf8(body).c_str());
    return IDOK;
}

}  // namespace

int MessageBoxA(HWND, const char* text, const char* caption, UINT) {
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    if (!ws().application) return print_instead(title, body);
    if (IsUserInterfaceThread()) {
        std::unique_ptr<QMessageBox> box(make_box(title, body));
        box->exec();
        return IDOK;
    }
    // A worker's box runs no loop of its own on the user-interface thread: boxes of several workers
    // then stand side by side, and the first one confirmed lets its worker go on at once (a box
    // nested in another box's loop could return only after that one). The box is Qt's to delete.
    auto confirmed = std::make_shared<std::promise<void>>();
    std::future<void> answer = confirmed->get_future();
    const bool shown = RunOnUserInterfaceThread([&] {
        QMessageBox* box = make_box(title, body);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        QObject::connect(box, &QDialog::finished, box, [confirmed] {
            try {
                confirmed->set_value();
            } catch (const std::future_error&) {  // answered already
            }
        });
        box->show();
    });
    confirmed.reset();  // the box's connection holds the promise now
    if (!shown) return print_instead(title, body);
    try {
        answer.get();
    } catch (const std::future_error&) {  // the box went without an answer
    }
    return IDOK;
}

}  // namespace platform
