// The program's dialog templates, served by id to the dialog functions.
#pragma once

void RegisterDialogTemplates();
// The save dialogs' templates (344 score, 1131 and 1291 tracks).
void RegisterSaveDialogTemplates();
// The track dialogs' templates (1152 song set-up, 1281 and 1153 instrument,
// 1123 staves) with their pictures.
void RegisterTrackDialogTemplates();
