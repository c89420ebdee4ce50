// The main window described as data: its controls, their looks and columns, and which handler runs
// for which event. The window system (window.h) builds a window from such a description; the
// program's own layers write one (ui/main_window.cpp), and the window system's private files read it.
//
// Texts are GBK bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

enum class ControlKind { Label, EditBox, ListView, PictureBox, TransparentLabel, ImageButton };
enum class Alignment { Left, Centre, Right };

// What a screen reader hears of a column's cell: its text alone, or (a text that says nothing
// without its column, such as a figure, or no text at all) after the column's title.
enum class SpokenCell {
    AsShown,
    TitledWhenEmpty,  // an empty cell is heard as its title and `spoken_empty`
    Titled,           // every cell is heard after its title, an empty one as `spoken_empty`
};

struct ColumnDescription {
    std::string title;
    int width = 0;
    Alignment alignment = Alignment::Left;
    SpokenCell spoken = SpokenCell::AsShown;
    std::string spoken_empty;  // GBK: what an empty cell says after the title, such as "none"
};

// How a picture box draws its picture: at its natural size at the top-left corner, or scaled to the
// box, each axis on its own.
enum class Drawing { AsIs, Stretched };

// What a control looks like. Colours are #RRGGBB.
struct Look {
    std::uint32_t text_colour = 0x000000;
    std::optional<std::uint32_t> background;  // unset: the system's button face
    Alignment alignment = Alignment::Left;
    std::string font_face;  // empty: the default GUI font's face
    int font_pixels = 0;    // character height; 0: the default GUI font's
    Drawing drawing = Drawing::AsIs;
    // JPEG data: a picture box's picture; an image button's normal, hover and disabled pictures.
    std::vector<std::string_view> pictures;
    // A list's texts of lesser standing (ListViewSetItemSecondaryText); unset: the text colour.
    std::optional<std::uint32_t> secondary_text_colour;
    // A list's marked cells (ListViewMarkItem), such as a device never seen before; unset: the text colour.
    std::optional<std::uint32_t> marked_text_colour;
};

// What a typed character may be in an edit box. Pasted text is never filtered.
enum class Typing { AnyCharacter, DigitsAndMinus };

struct EditOptions {
    int limit = 0;  // most characters the box holds, typed or pasted; 0: no limit
    Typing typing = Typing::AnyCharacter;
};

// An entry of a list view's context menu: it copies one column of the selected row, or (column
// -1) the whole row as one line of tab-separated cells, a secondary cell's text moved to the end.
// Ctrl+C on the list copies the whole row.
struct CopyEntry {
    std::string text;  // GBK
    int column = -1;
};

// An entry of a list view's context menu that runs one of the program's commands
// (EventBindings::commands, by `name`) with the selected row, or -1 for a command on the whole
// list. It is disabled while it has nothing to act on: no row selected, or (whole list) no row.
struct CommandEntry {
    std::string text;  // GBK
    std::string name;
    bool whole_list = false;
    std::string shortcut;  // a key sequence such as "Ctrl+S" that runs it anywhere in the window, or empty
    bool always = false;   // never disabled: a command of the program's own (with -1), whatever the list holds
    // A switch of the program's, not a command on rows: checkable, always enabled, its state shown
    // by EventBindings::checked; its command hears -1.
    bool is_switch = false;
};

// What a screen reader is told of a control beyond its kind and its text.
enum class SpokenRole {
    AsItsKind,
    StatusLine,  // a label whose changes are announced as they come (the window's progress and result)
};

struct Speech {
    std::string name;       // GBK: what the control is called (a list's title); empty: its text, if any
    std::string label_for;  // labels only: the control, by name, that this label names
    SpokenRole role = SpokenRole::AsItsKind;
};

struct ControlDescription {
    ControlKind kind = ControlKind::Label;
    std::string name;
    std::string parent;  // empty: the main window
    int left = 0, top = 0, width = 0, height = 0;
    std::string text;
    std::vector<ColumnDescription> columns;  // list views only
    EditOptions edit;                        // edit boxes only
    Look look;
    std::vector<CopyEntry> copy_menu;        // list views only
    std::vector<CommandEntry> command_menu;  // list views only, after the copy entries
    // Transparent labels only: as wide as the text it shows, whatever its width was (its left and
    // everything else stay).
    bool width_fits_text = false;
    Speech speech;
};

struct WindowDescription {
    std::string name;
    int left = 0, top = 0, width = 0, height = 0;  // outer size
    std::vector<ControlDescription> controls;      // in the order of the description
    std::vector<std::string_view> icon_images;     // PNG images of the window's icon, each size once
    std::uint32_t background = 0xF0F0F0;           // the client area's colour
};

// Which handler runs for which event. A feedback handler that returns no value answers 0.
struct EventBindings {
    std::function<void()> created;
    std::function<void()> size_changed;
    std::function<std::optional<bool>()> can_be_closed;
    std::map<std::string, std::function<void()>> clicked;
    std::map<std::string, std::function<std::optional<std::int32_t>(std::int32_t, std::int32_t)>> feedback;
    // A list's command entries, by name: the row they act on, or -1 for the whole list.
    std::map<std::string, std::function<void(int row)>> commands;
    // Whether a command's entry can act on the selected row beyond there being one (the row's host
    // offers what it opens), by name; asked when the menu opens and again when it is picked.
    std::map<std::string, std::function<bool(int row)>> can_act_on;
    // A switch entry's state, by name; asked when the menu opens.
    std::map<std::string, std::function<bool()>> checked;
    // Return or Enter pressed in an edit box, by the box's name.
    std::map<std::string, std::function<void()>> returned;
};

// The private message that a control's feedback event answers.
inline constexpr UINT kFeedbackMessage = 0x8075;

}  // namespace platform
