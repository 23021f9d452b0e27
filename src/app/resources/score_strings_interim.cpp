// INTERIM: the texts of the score model and score document only; the shell's
// whole string table replaces this.
#include "app/resources/score_strings_interim.h"

#include "platform/user_resources.h"

void RegisterScoreStringsInterim() {
    platform::user::RegisterStrings({
        {10037, u"Insufficient memory available to load file"},
        {10052, u"This is not a file produced by Glyphora."},
        {10060, u"Sorry, there is insufficient memory available to complete this task"},
        {10061, u"Serious error - The memory heap is corrupted."},
        {10476, u"Would you like to save the existing created score first?"},
        {11590,
         u"This file cannot be opened as it contains more staves than this version of Glyphora "
         u"supports."},
        {25010,
         u"Sorry, there are more pages in this score than this version of Glyphora can open."},
        {10017,
         u"You have less than 4MB of free disc space to store scanned pages and data. It is "
         u"recommended that you have at least 32MB to ensure save operation of this software. "
         u"Please free some disc space."},
        {11903, u"<Eighth>"},
        {11904, u"<Quarter>"},
        {11905, u"<Half>"},
        {11906, u"<Whole>"},
        {11907, u"<Dotted>"},
        {10079, u"Are you sure you want to delete this page?"},
        {10475, u"Would you like to save your created score?"},
        {10088, u"Output"},
        {10182, u" - "},
        {10183, u" "},
        {10091, u"at"},
        {10188, u"%"},
        {10195, u" *"},
        {10193, u"--"},
        {10194, u"0"},
        {10056, u"Need"},
        {10057, u"bytes more."},
        {10058, u"k more."},
        {10059, u"Glyphora will now exit."},
    });
}
