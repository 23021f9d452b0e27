#include "app/resources/dialogs.h"

#include "platform/user_resources.h"

void RegisterDialogTemplates() {
    using platform::user::DialogControlResource;
    using platform::user::DialogResource;
    // The progress window: modeless, its caption set when it opens.
    DialogResource progress;
    progress.cx = 200;
    progress.cy = 56;
    progress.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    progress.caption = u"Progress report";
    progress.controls = {
        DialogControlResource{u"Static", u"", 1105, 8, 6, 184, 10, SS_LEFT},
        DialogControlResource{u"msctls_progress32", u"", 1104, 8, 20, 184, 10, 0},
        DialogControlResource{u"Static", u"Hold down Esc to Cancel", 1106, 8, 36, 184, 10,
                              SS_LEFT},
    };
    platform::user::RegisterDialog(1105, progress);
    RegisterSaveDialogTemplates();
}
