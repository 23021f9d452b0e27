// The program's dialog templates, served by id to the dialog functions.
#pragma once

void RegisterDialogTemplates();
