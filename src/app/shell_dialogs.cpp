/*
 * Maps a dialog template number to the code that runs it. One group of templates gets a dialog
 * procedure here and runs modally with the parameter passed through; the other goes whole to
 * RunNotationDialog, which receives the parameter as a yes or no.
 */
#include "app/shell_dialogs.h"

#include "app/globals.h"
#include "app/notation_dialogs.h"
#include "app/score_dialogs.h"
#include "unicode/utils/uni_user.h"

INT_PTR ShowShellDialog(int templateId, HWND owner, LPARAM parameter) {
    DLGPROC procedure = nullptr;
    switch (templateId) {
        case 463:
            procedure = TransposeDlgProc;
            break;
        case 1294:
            procedure = RescoreDlgProc;
            break;
        case 343:
            procedure = ReverbDlgProc;
            break;
        case 192:
            procedure = PageZoomDlgProc;
            break;
        case 110:
            procedure = AboutDlgProc;
            break;
        case 321:
            procedure = ScannedPagesNoticeDlgProc;
            break;
        case 239:
        case 240:
        case 1295:
        case 242:
        case 319:
        case 1124:
        case 1150:
        case 312:
        case 1111:
        case 1296:
            return RunNotationDialog(templateId, owner, parameter == 1);
        default:
            break;
    }
    // Ends an unlisted template before a dialog without a procedure could be opened.
    if (!procedure) return -1;
    return UniDialogBoxParam(MAKEINTRESOURCEW(templateId), owner, procedure, parameter);
}
