// What a test driver needs to use the real window as a person would: read what it shows, type, click,
// close, and answer a message box. Every call may be made from any thread except the user-interface
// thread, and runs there; each returns only when the user-interface thread has done it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::automation {

struct ColumnInfo {
    std::string title;  // GBK
    int width = 0;
    char alignment = 'L';  // 'L', 'C' or 'R'
};

struct Geometry {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// Waits until the main window is loaded and shown; false after `timeout_ms`.
bool WaitForWindow(int timeout_ms);
std::optional<std::string> ControlText(const std::string& name);
std::optional<Geometry> ControlGeometry(const std::string& name);
std::optional<std::string> ControlParent(const std::string& name);  // empty: the main window
std::vector<std::string> ControlNames();                            // in creation order
std::vector<ColumnInfo> Columns(const std::string& list);
std::vector<std::vector<std::string>> Rows(const std::string& list);
// How many rows have something in `column`; cheap enough to ask every millisecond.
std::size_t RowsWithCell(const std::string& list, int column);
std::string WindowCaption();
// Where the main window stands on the desktop, its frame included.
std::optional<Geometry> MainWindowFrame();
// The face and character height (pixels) a control's text is really drawn with.
struct FontUsed {
    std::string family;
    int pixel_size = 0;
};
FontUsed ControlFont(const std::string& name);
// How wide a label's text is drawn, in pixels, in the font it is drawn with.
int TextWidth(const std::string& name);
// The sizes (square, in pixels) that the main window's icon has, smallest first.
std::vector<int> WindowIconSizes();
// Types into an edit box as a user does (each character through the keyboard path).
bool TypeText(const std::string& name, const std::string& gbk_text);
// Replaces an edit box's text as a paste does.
bool PasteText(const std::string& name, const std::string& gbk_text);
bool Click(const std::string& name);
// Answers the input box open now (platform/input_box.h) as a user does: `utf8_text` pasted over
// its text, then 确定 (`accept`) or 取消. What the box held once pasted; no value while none is open.
std::optional<std::string> AnswerInputBox(const std::string& utf8_text, bool accept);
// The name of the control that has the keyboard focus; empty for none of the main window's.
std::string FocusedControl();
// Gives a control the focus and presses a key on it as the keyboard does (`key` as Qt names keys:
// "Return", "Enter", "Space", "Ctrl+Return"), `repeats` more times held down, then lets it go.
bool PressKey(const std::string& name, const std::string& key, int repeats = 0);
// Asks the main window to close, as the close box does.
bool CloseMainWindow();
// What the main window's client area shows now, pixel by pixel (0xRRGGBB, rows top to bottom).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};
Picture GrabWindow();
// The mouse enters or leaves a control, or presses or releases its left button over it; a release
// with `inside` false happens outside the control, as a drag away before letting go does.
bool Hover(const std::string& name, bool entering);
bool Press(const std::string& name);
bool Release(const std::string& name, bool inside);
bool Enable(const std::string& name, bool enabled);
// Gives the main window a client area of width x height (its frame is fixed for the user, not for
// a test), minimises it or restores it; each raises the size-changed event as the system would.
bool ResizeClient(int width, int height);
bool Minimise();
bool Restore();
// Raises the size-changed event once more without any change of size.
bool RaiseSizeChanged();
// The text of the message box now shown, if any; Confirm presses its OK button.
std::optional<std::string> MessageBoxText();
// The texts of the shown message box's buttons.
std::vector<std::string> MessageBoxButtons();
// The entries (without separators) of the context menu that an edit box shows.
std::vector<std::string> EditBoxContextMenu(const std::string& name);
bool ConfirmMessageBox();
// The entries (without separators) of a list's context menu opened over `row`, or with -1 over the
// list with no row selected, each with whether it can be picked; the menu is closed again.
struct MenuEntry {
    std::string text;  // GBK
    bool enabled = false;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
std::vector<MenuEntry> ListContextMenu(const std::string& list, int row);
// Each cell of a list's row as its accessible interface tells a screen reader: its name and its
// description (GBK).
struct SpokenCell {
    std::string name, description;
    friend bool operator==(const SpokenCell&, const SpokenCell&) = default;
};
std::vector<SpokenCell> SpokenRow(const std::string& list, int row);

}  // namespace platform::automation
