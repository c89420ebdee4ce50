// The program's entry: the raw-socket helper and the drop of every capability, the window system on
// the main thread, the main routine, then the end.
#include "app/main_routine.h"
#include "platform/library.h"
#include "platform/raw_helper_client/raw_helper_client.h"
#include "platform/window.h"
#include "runtime/program_end.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    // Before anything else can run: nothing the window system loads may hold a capability.
    platform::raw_helper::StartAndDropCapabilities(platform::LibraryFolder() + "/raw-helper");
    platform::InitialiseWindowSystem(argc, argv);
    运行时_结束程序(主程序(主窗口描述()));
}
