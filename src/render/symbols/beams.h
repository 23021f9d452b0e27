// Beams and stems of beam groups: the fitted beam line, stems extended to
// it, full beams, hooks and single-note stubs, and the articulations that sit
// at the stem ends.  Score drawing coordinates (y up).  User-interface
// thread, inside a paint; nothing is drawn while g_measureOnly is set.
#pragma once

#include <cstdint>

// One note of a beam group.
struct BeamNote {
    double stemX;
    double stemEndY;  // the stem tip at the note's own stem length
    int16_t beamCount;
    uint8_t colour;
    uint8_t hidden;
    uint8_t stemDown;
    uint8_t breaksGroup;
    int32_t ordinal;
};
// An articulation waiting at a stem end (x -100 once drawn).
struct BeamArticulation {
    double x, y;
    int32_t code;
};

// Least-squares line through the n points, limited to a slope of 1/6 (1/3
// when steep) and flattened below 1/12 about the group's middle.  True when
// the limits changed the slope.
bool FitBeamLine(const double* x, const double* y, int n, double* slope, double* intercept,
                 bool steep);
// Draws the group and empties it (count 0; a one-note group also empties
// its articulations).  hookRight: a one-note group's stubs point right.
void PaintBeamGroup(BeamNote* notes, int32_t& count, bool hookRight,
                    BeamArticulation* articulations, int32_t& articulationCount, int groupColour);
// A filled beam segment between the vertical sides at x1 and x2, from y to
// y + thickness at each.
void ScoreDraw_BeamSegment(double x1, double y1, double x2, double y2, double thickness);
// A solid line of a width between two score points.
void ScoreDraw_Line(double width, double x1, double y1, double x2, double y2);
// Beam thickness and spacing for the output (unsigned, small staves scaled).
double BeamThickness();
double BeamSpacing();
