// The window system: the main window built from its description (window_description.h), its
// controls, their events, the message loop and the end. The list operations are in list_view.h,
// messages and work handed over from other threads in hand_over.h, the message box in
// message_box.h.
//
// Texts cross this boundary as GBK bytes. Handles are ids: a handle whose control is gone is simply
// not found again, so a worker holding one can never reach freed memory.
#pragma once

#include <string>

#include "platform/types.h"
#include "platform/window_description.h"

namespace platform {

// Starts the window system; call once on the main thread before anything else here.
void InitialiseWindowSystem(int& argc, char** argv);

// Creates the window and its controls; the created event runs once everything exists, then the
// size-changed event with the first size. Returns null when the description cannot be built into a
// window (an unknown parent, a duplicate name, a bad size) or an event is bound to a control it
// lacks (a click to anything but an image button).
HWND LoadWindow(const WindowDescription& description, const EventBindings& events);

bool AnyWindowExists();
// Runs until PostQuitMessage, or until the last window is gone. Returns the quit code.
int RunMessageLoop();
void PostQuitMessage(int exit_code);
// Destroys every window of the program without running any of its event handlers, and from then
// on refuses every message and hand-over.
void DestroyAllWindows();

// A control of the main window by name; null when there is none (or no longer).
HWND FindControl(const std::string& name);
HWND MainWindow();

std::string GetWindowTextA(HWND window);
void SetWindowTextA(HWND window, const std::string& text);
// Gives the control the keyboard focus.
void SetFocus(HWND control);

// Geometry in the parent's client coordinates, outer sizes. Left and top are clamped to
// -32627 ... 32627, width and height to 0 ... 32627.
void SetControlLeft(HWND control, int left);
void SetControlTop(HWND control, int top);
void SetControlWidth(HWND control, int width);
void SetControlHeight(HWND control, int height);
int GetControlLeft(HWND control);
int GetControlTop(HWND control);
int GetControlWidth(HWND control);
int GetControlHeight(HWND control);
BOOL GetClientRect(HWND window, RECT* rect);

}  // namespace platform
