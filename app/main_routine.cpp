// The main routine and the global state's lifecycle.
#include "app/main_routine.h"

#include "app/exit_paths.h"
#include "app/list_commands.h"
#include "devices/known_devices.h"
#include "platform/termination.h"
#include "runtime/error_report.h"
#include "runtime/program_end.h"
#include "scan/channel.h"
#include "scan/host_services.h"
#include "scan/makers.h"
#include "scan/scan_state.h"
#include "scan/start.h"
#include "ui/control_names.h"
#include "ui/layout.h"
#include "ui/title.h"

platform::EventBindings 主窗口事件() {
    platform::EventBindings events;
    events.created = 主窗口_创建完毕;
    events.size_changed = 主窗口_尺寸被改变;
    events.can_be_closed = [] {
        主窗口_可否被关闭();
        return std::optional<bool>();
    };
    events.clicked[控件::功能_主要功能] = 功能_主要功能_被单击;
    events.clicked[控件::功能_关闭软件] = 功能_关闭软件_被单击;
    events.feedback[控件::标签1] = 标签1_反馈事件;
    events.commands[ListCommand::OpenPage] = OpenHostPage;
    events.commands[ListCommand::SaveList] = SaveList;
    events.commands[ListCommand::Note] = NoteDevice;
    events.commands[ListCommand::Forget] = ForgetDevice;
    events.commands[ListCommand::OpenShare] = OpenHostShare;
    events.commands[ListCommand::OpenShell] = OpenHostShell;
    events.commands[ListCommand::LookAtServices] = ToggleServiceLook;
    events.can_act_on[ListCommand::OpenPage] = CanOpenHostPage;
    events.can_act_on[ListCommand::OpenShare] = CanOpenHostShare;
    events.can_act_on[ListCommand::OpenShell] = CanOpenHostShell;
    events.checked[ListCommand::LookAtServices] = ServiceLookOn;
    events.commands[ListCommand::KnownDevices] = OpenKnownDevices;
    events.returned[控件::编辑框1] = SweepOnReturn;
    events.returned[控件::编辑框2] = SweepOnReturn;
    return events;
}

int 主程序(const platform::WindowDescription& description) {
    运行时_启动();
    if (description.controls.empty()) 运行时_报告错误(0, "载入窗口模板数据段出错!");
    扫描_初始化状态();
    运行时_注册清理例程(清理全局数据);
    if (!platform::LoadWindow(description, 主窗口事件())) 运行时_报告错误(0, "载入启动窗口失败");
    // A log-out's SIGTERM ends the program as its close button does: the known devices written and
    // their store closed.
    platform::OnTerminationRequest([] { 运行时_结束程序(0); });
    KnownDevicesUseMakers(MakerOf);
    KnownDevicesWhenWoken(列出唤醒的主机);
    if (platform::AnyWindowExists()) platform::RunMessageLoop();
    return 0;
}

void 清理全局数据() {
    扫描_释放状态();
    程序_名称.clear();
    程序_版本.clear();
}
