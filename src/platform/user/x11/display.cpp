/*
 * Selects how windows are shown by installing a presenter: an X11 one for a named display, or null
 * for headless use. It is installed only once opened, so a failed attempt leaves the current one
 * in place.
 */
#include "platform/display.h"

#include <cstdlib>

#include "platform/testing.h"
#include "platform/user/x11/x11_presenter.h"

namespace platform {

bool StartDisplay(std::string* error) {
    const char* name = std::getenv("DISPLAY");
    // No display name counts as success and changes nothing.
    if (!name || !*name) return true;
    auto presenter = user::x11::X11Presenter::Open(name, error);
    if (!presenter) return false;
    user::SetPresenter(std::move(presenter));
    return true;
}

}  // namespace platform

namespace platform::testing {

bool UseX11Display(const std::string& name, std::string* error) {
    auto presenter = user::x11::X11Presenter::Open(name.c_str(), error);
    if (!presenter) return false;
    user::SetPresenter(std::move(presenter));
    return true;
}

void UseHeadlessDisplay() {
    user::SetPresenter(nullptr);
}

unsigned long X11WindowOf(HWND topLevel) {
    // The cast gives null when the current presenter is not the X11 one, and the result is then 0.
    auto* presenter = dynamic_cast<user::x11::X11Presenter*>(&user::CurrentPresenter());
    return presenter ? presenter->WindowOf(topLevel) : 0;
}

std::vector<std::u16string> PathsFromUriList(const std::string& list) {
    return user::x11::PathsFromUriList(list);
}

}  // namespace platform::testing
