// ShellExecute: documents and addresses through xdg-open, programs directly,
// both with an argument vector and never through a shell.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/shell/internal/command_line.h"
#include "platform/shell/internal/state.h"
#include "platform/sound_panel.h"
#include "platform/win32.h"

extern char** environ;

namespace platform::shell {

namespace {

// The handler of the sound-panel requests; guarded by HandlerMutex(); any thread.
std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void(SoundPanelPage)>& Handler() {
    static std::function<void(SoundPanelPage)> handler;
    return handler;
}

}  // namespace

void SetSoundPanelHandler(std::function<void(SoundPanelPage)> handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

}  // namespace platform::shell

namespace {

using platform::shell::SoundPanelPage;
using platform::shell::internal::GlobalShellState;
using platform::shell::internal::ShellState;
using platform::testing::ShellExecuteCall;

// A value above 32 means success to the callers.
constexpr intptr_t kStarted = 42;

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::crt::NamesEqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (StartsWithNoCase(text.substr(i), part)) return true;
    return false;
}

std::u16string LastComponent(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::string Utf8(std::u16string_view text) {
    return platform::crt::Utf8FromUtf16(text, false).value_or("");
}

// A detached thread waits for the child, so that it leaves no zombie.
void ReapLater(pid_t child) {
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
}

// How long the opener of a document or address may take to say it found
// nothing to open it with; one still running then is taken as started (it
// may be showing the document itself).
constexpr auto kOpenerAnswerTime = std::chrono::seconds(2);

// The opener's answer: 0 started (or still running), else its exit status.
int WaitForOpener(pid_t child) {
    const auto until = std::chrono::steady_clock::now() + kOpenerAnswerTime;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (done < 0) return 0;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ReapLater(child);
    return 0;
}

// Starts `arguments`; a detached thread reaps it.  The opener of documents
// (`searchPath`) is waited for a moment, so that its failure is reported.
intptr_t Spawn(const std::vector<std::string>& arguments, const std::string& folder,
               bool searchPath) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int error = searchPath
                          ? posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ)
                          : posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error == ENOENT) return searchPath ? SE_ERR_NOASSOC : SE_ERR_FNF;
    if (error == EACCES) return SE_ERR_ACCESSDENIED;
    if (error == ENOMEM) return SE_ERR_OOM;
    if (error) return SE_ERR_NOASSOC;
    if (searchPath) {
        // The opener's exit statuses: 2 no such file, 3 no program for it.
        const int answer = WaitForOpener(child);
        if (answer == 2) return SE_ERR_FNF;
        return answer ? SE_ERR_NOASSOC : kStarted;
    }
    ReapLater(child);
    return kStarted;
}

// Decides what the call means; the result is SE_ERR_ code or kStarted.
void Plan(ShellExecuteCall& call, std::optional<SoundPanelPage>& panel) {
    call.action = "refused";
    if (!call.verb.empty() && !platform::crt::NamesEqualIgnoringCase(call.verb, u"open")) {
        call.result = SE_ERR_NOASSOC;
        return;
    }
    const std::u16string& file = call.file;
    if (file.empty()) {
        call.result = SE_ERR_FNF;
        return;
    }
    if (platform::crt::NamesEqualIgnoringCase(LastComponent(file), u"RunDLL32.exe") &&
        ContainsNoCase(call.parameters, u"MMSys.cpl")) {
        call.action = "sound-panel";
        panel = ContainsNoCase(call.parameters, u",,0")   ? SoundPanelPage::Playback
                : ContainsNoCase(call.parameters, u",,1") ? SoundPanelPage::Recording
                                                          : SoundPanelPage::General;
        call.result = kStarted;
        return;
    }
    for (std::u16string_view scheme : {u"http://", u"https://", u"mailto:"}) {
        if (StartsWithNoCase(file, scheme)) {
            call.action = "open-address";
            call.arguments = {"xdg-open", Utf8(file)};
            call.result = kStarted;
            return;
        }
    }
    // Any other "scheme:" (two letters or more before the colon) is not ours to open.
    const size_t colon = file.find(u':');
    if (colon != std::u16string::npos && colon > 1 && file.find_first_of(u"\\/") > colon) {
        call.result = SE_ERR_NOASSOC;
        return;
    }
    std::u16string windowsPath = file;
    const bool relative =
        !(file.size() > 1 && file[1] == u':') && file[0] != u'\\' && file[0] != u'/';
    if (relative && !call.folder.empty()) windowsPath = call.folder + u"\\" + file;
    const auto host = platform::crt::ToHostPath(windowsPath);
    struct stat info {};
    if (!host || stat(host->c_str(), &info) != 0) {
        call.result = SE_ERR_FNF;
        return;
    }
    if (!call.folder.empty()) {
        const auto folder = platform::crt::ToHostPath(call.folder);
        struct stat folderInfo {};
        if (!folder || stat(folder->c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
            call.result = SE_ERR_PNF;
            return;
        }
        call.workingFolder = *folder;
    }
    if (S_ISREG(info.st_mode) && access(host->c_str(), X_OK) == 0) {
        call.action = "run-program";
        call.arguments = {*host};
        for (const auto& argument : platform::shell::internal::SplitCommandLine(call.parameters))
            call.arguments.push_back(Utf8(argument));
    } else {
        call.action = "open-document";
        call.arguments = {"xdg-open", *host};
        call.workingFolder.clear();
    }
    call.result = kStarted;
}

HINSTANCE Execute(HWND owner, std::u16string verb, std::u16string file, std::u16string parameters,
                  std::u16string folder, INT show) {
    ShellExecuteCall call{owner, verb, file, parameters, folder, show, {}, {}, {}, 0};
    std::optional<SoundPanelPage> panel;
    Plan(call, panel);
    bool runForReal = false;
    {
        ShellState& state = GlobalShellState();
        std::lock_guard<std::mutex> lock(state.mutex);
        runForReal = state.runForReal;
    }
    if (panel) {
        std::function<void(SoundPanelPage)> handler;
        {
            std::lock_guard<std::mutex> lock(platform::shell::HandlerMutex());
            handler = platform::shell::Handler();
        }
        if (handler) {
            handler(*panel);
        } else {
            call.result = SE_ERR_NOASSOC;
        }
    } else if (runForReal && call.result == kStarted) {
        call.result = Spawn(call.arguments, call.workingFolder, call.action != "run-program");
        // As the system does, the user is told rather than left with nothing.
        if (call.result <= 32 && call.action != "run-program") {
            const std::u16string text = u"No program on this computer could open\n" + call.file;
            const std::u16string caption = LastComponent(call.file);
            MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        }
    }
    const intptr_t result = call.result;
    {
        ShellState& state = GlobalShellState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.executeCalls.push_back(std::move(call));
    }
    return reinterpret_cast<HINSTANCE>(result);
}

std::u16string Wide(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}
std::u16string Wide(LPCSTR text) {
    return text ? platform::crt::WideFromCp1252(text) : std::u16string();
}

}  // namespace

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                        INT show) {
    return Execute(owner, Wide(verb), Wide(file), Wide(parameters), Wide(folder), show);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        INT show) {
    return Execute(owner, Wide(verb), Wide(file), Wide(parameters), Wide(folder), show);
}
