// The program's dialog templates, served by id to the dialog functions.
#pragma once

void RegisterDialogTemplates();
// The save dialogs' templates (344 score, 1131 and 1291 tracks).
void RegisterSaveDialogTemplates();
// The track dialogs' templates (1152 song set-up, 1281 and 1153 instrument,
// 1123 staves) with their pictures.
void RegisterTrackDialogTemplates();
// The templates of the Transpose, Rescore, Reverb, Zoom page view, About and
// scanned-pages notice dialogs (463, 1294, 343, 192, 110, 321).
void RegisterScoreDialogTemplates();
// The templates of the notation symbol, Text, Chord Symbol & Diagram and
// Find and replace dialogs, with the strings of their lists.
void RegisterNotationDialogTemplates();
