// The program's version text and release date, shown by the About box and
// the splash screen.
#pragma once

inline constexpr const char16_t* kProgramVersion = u"1.0.0";
inline constexpr const char16_t* kReleaseDate = u"15 December 2026";
// The credit line of the MP3 decoding library the program opens at run time
// (its licence asks for the notice).
inline constexpr const char16_t* kMp3CreditLine =
    u"MPEG audio decoding by libmpg123, used under the GNU Lesser General Public License "
    u"2.1 (www.mpg123.de)";
