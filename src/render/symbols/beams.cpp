// Beam groups: line fitting, stems, beams, hooks and stubs.
#include "render/symbols/beams.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/drawing/primitives.h"
#include "render/render.h"
#include "render/symbols/marks.h"
#include "render/view/score_draw.h"
#include "render/view/transform.h"

namespace {

// Draws a beamed group of notes as one sloping line with stems reaching it. PaintBeamGroup fits a
// line through the stem tips with FitBeamLine, shifts it clear of the tips, extends the stems and
// their articulations to it, then stacks full beams and hooks along it. The line must be final
// before the first stem is drawn, since stems, articulations and beams all take their heights from
// it. ScoreDraw_BeamSegment turns score coordinates into device polygons by negating y.
constexpr double kStemWidth = 0.4;

double SmallStaffScale() {
    return ScaleForSmallStaff(1.0);
}

}  // namespace

double BeamThickness() {
    return NarrowStrokeWidth() * SmallStaffScale();
}

double BeamSpacing() {
    return WideStrokeWidth() * SmallStaffScale();
}

bool FitBeamLine(const double* x, const double* y, int n, double* slope, double* intercept,
                 bool steep) {
    // The values nearest zero serve as offsets to keep the sums small; x0 and y0 may come from
    // different points, as the shift is undone in the intercept.
    double x0 = 0, y0 = 0, bestX = 65536, bestY = 65536;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(x[i]) < bestX) bestX = std::fabs(x[i]), x0 = x[i];
        if (std::fabs(y[i]) < bestY) bestY = std::fabs(y[i]), y0 = y[i];
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - x0, dy = y[i] - y0;
        sx += dx;
        sy += dy;
        sxx += dx * dx;
        sxy += dx * dy;
    }
    // Zero when all x are equal or there are fewer than two points; the result is then a level
    // line at y0.
    const double d = n * sxx - sx * sx;
    double m = 0, b = 0;
    if (d != 0) {
        m = (n * sxy - sx * sy) / d;
        b = (sxx * sy - sxy * sx) / d;
    }
    *slope = m;
    *intercept = y0 + b - m * x0;
    // With the normal limit a slope of 0.25 becomes 1/6, 0.1 stays, and 0.05 is flattened to 0.
    const double limit = steep ? 1.0 / 3 : 1.0 / 6;
    double changed = m;
    if (std::fabs(m) > limit)
        changed = m > 0 ? limit : -limit;
    else if (m != 0 && std::fabs(m) < 1.0 / 12)
        changed = 0;
    // The test for n == 0 also keeps x[n - 1] below from reading before the array.
    if (changed == m || n == 0) return false;
    // Keeping the height at this x makes the line pivot there. A slope of 0.5 through 0 with x
    // from 10 to 30 has height 10 at 20, so a slope of 1/6 needs an intercept of about 6.67.
    const double middle = (x0 + x[n - 1]) / 2;
    const double height = m * middle + *intercept;
    *slope = changed;
    *intercept = height - changed * middle;
    return true;
}

void ScoreDraw_BeamSegment(double x1, double y1, double x2, double y2, double thickness) {
    if (g_measureOnly) return;
    thickness = ClampLineWidth(thickness);
    const POINT corners[4] = {{DeviceX(x1), -DeviceY(y1)},
                              {DeviceX(x2), -DeviceY(y2)},
                              {DeviceX(x2), -DeviceY(y2 + thickness)},
                              {DeviceX(x1), -DeviceY(y1 + thickness)}};
    Path_BeginFilled();
    MoveToEx(g_hdcCurrent, corners[0].x, corners[0].y, nullptr);
    for (int i = 1; i < 4; ++i) LineTo(g_hdcCurrent, corners[i].x, corners[i].y);
    LineTo(g_hdcCurrent, corners[0].x, corners[0].y);
    Path_EndFilled();
}

void ScoreDraw_Line(double width, double x1, double y1, double x2, double y2) {
    ScoreDraw_MoveTo(x1, y1);
    ScoreDraw_LineTo(x2, y2, width);
}

void PaintBeamGroup(BeamNote* notes, int32_t& count, bool hookRight,
                    BeamArticulation* articulations, int32_t& articulationCount, int groupColour) {
    const int n = std::clamp<int32_t>(count, 0, 1024);
    const double thickness = BeamThickness(), spacing = BeamSpacing();
    if (n == 1) {
        const BeamNote& note = notes[0];
        if (!note.hidden) {
            SetOutputColour(groupColour);
            // Further beams stack from the stem tip back towards the head: upwards for a stem
            // pointing down, downwards for one pointing up.
            const double sign = note.stemDown ? 1 : -1;
            const double length = hookRight ? 8 : -8;
            for (int k = 0; k < note.beamCount; ++k) {
                const double y = note.stemEndY + k * sign * spacing;
                ScoreDraw_BeamSegment(note.stemX, y, note.stemX + length, y, sign * thickness);
            }
            for (int a = 0; a < articulationCount; ++a)
                DrawArticulations(articulations[a].code, static_cast<int>(articulations[a].x),
                                  static_cast<int>(articulations[a].y), note.stemDown != 0);
        }
        // Also reached for a hidden note, whose articulations are dropped undrawn.
        count = 0;
        articulationCount = 0;
        return;
    }
    if (n == 0) return;

    bool mixed = false;
    std::vector<double> xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = notes[i].stemX;
        ys[i] = notes[i].stemEndY;
        mixed |= notes[i].stemDown != notes[0].stemDown;
    }
    double slope = 0, intercept = 0;
    const bool changed = FitBeamLine(xs.data(), ys.data(), n, &slope, &intercept, mixed);
    auto line = [&](double x) { return slope * x + intercept; };
    // Moves the line until no stem has to shrink, then 6 further if the slope was not limited.
    // Upward tips 30, 40, 32 at x 10, 20, 30 fit 33, 34, 35; the shift of 6 and the extra 6 give
    // 45, 46, 47. A mixed group keeps the fitted line, with tips on both sides.
    if (!mixed) {
        double shift = 0;
        if (notes[0].stemDown) {
            for (int i = 0; i < n; ++i) shift = std::max(shift, line(xs[i]) - ys[i]);
            intercept -= shift;
            if (!changed) intercept -= 6;
        } else {
            for (int i = 0; i < n; ++i) shift = std::max(shift, ys[i] - line(xs[i]));
            intercept += shift;
            if (!changed) intercept += 6;
        }
    }

    // Stems to the line, and the articulations that follow their stem ends.
    const double stemWidth = ClampLineWidth(kStemWidth);
    for (int i = 0; i < n; ++i) {
        const BeamNote& note = notes[i];
        if (note.hidden) continue;
        SetOutputColour(note.colour);
        // Mixed groups stack their beams downwards from the line, so a downward stem must run on
        // into the lowest beam. With two beams, spacing 5 and thickness 3, that beam covers 5 to 8
        // below the line and the stem ends at 7.
        const double l = mixed && note.stemDown ? note.beamCount * spacing - thickness : 0;
        ScoreDraw_Line(stemWidth, xs[i], ys[i], xs[i], line(xs[i]) - l);
        for (int a = 0; a < articulationCount; ++a) {
            BeamArticulation& art = articulations[a];
            // An articulation goes to the first visible note within 8 units and moves as far as
            // that stem's tip; x -100 then stops later notes from drawing it again.
            if (art.x == -100 || std::fabs(art.x - xs[i]) > 8) continue;
            DrawArticulations(art.code, static_cast<int>(art.x),
                              static_cast<int>(art.y + (line(xs[i]) - ys[i])), note.stemDown != 0);
            art.x = -100;
        }
    }

    // Beams and hooks.
    SetOutputColour(groupColour);
    // Answers 0 outside the group, so the neighbour tests below need no bounds checks of their
    // own.
    auto beams = [&](int i) { return i >= 0 && i < n ? static_cast<int>(notes[i].beamCount) : 0; };
    for (int i = 1; i < n; ++i) {
        if (notes[i].hidden) continue;
        const double sign = mixed ? -1 : (notes[i].stemDown ? 1 : -1);
        const double t = sign * thickness, sp = sign * spacing;
        const int common = std::min(beams(i - 1), beams(i));
        for (int k = 0; k < common; ++k)
            ScoreDraw_BeamSegment(xs[i - 1], line(xs[i - 1]) + k * sp, xs[i], line(xs[i]) + k * sp,
                                  t);
        const int before = i >= 2 ? beams(i - 2) : 0;
        const int lowBefore = std::min(before, beams(i - 1));
        // Hooks of note i - 1 wait until both neighbours are known. If it shares more beams with
        // the note before than with this one, the previous pass has already drawn them by the test
        // on after.
        if (lowBefore <= common) {
            const bool right = i == 1 || (lowBefore + 1 < beams(i - 1) && lowBefore < beams(i));
            // If note i has at least as many beams, common equals beams(i - 1) and the loop draws
            // nothing.
            const int first = beams(i) < beams(i - 1) ? 0 : common;
            for (int k = first; k < beams(i - 1); ++k) {
                const double x = xs[i - 1];
                if (right) {
                    // A hook is 8 long, or two thirds of the gap if that is shorter: a gap of 9
                    // gives 6.
                    const double h = std::min(8.0, (xs[i] - x) * 2 / 3);
                    ScoreDraw_BeamSegment(x, line(x) + k * sp, x + h, line(x + 8) + k * sp, t);
                } else {
                    const double h = std::min(8.0, (x - xs[i - 2]) * 2 / 3);
                    ScoreDraw_BeamSegment(x - h, line(x - 8) + k * sp, x, line(x) + k * sp, t);
                }
            }
        }
        const bool last = i == n - 1;
        const int after = last ? 0 : std::min(beams(i + 1), beams(i));
        // Beams beyond the shared ones become hooks pointing left. In a pair with 1 and 2 beams,
        // common is 1, so the last note gets one hook at k = 1.
        if (after < common && common < beams(i)) {
            const double x = xs[i];
            const double h = std::min(8.0, (x - xs[i - 1]) * 2 / 3);
            for (int k = common; k < beams(i); ++k) {
                if (!last && k < beams(i + 1)) break;
                ScoreDraw_BeamSegment(x - h, line(x - 8) + k * sp, x, line(x) + k * sp, t);
            }
        }
    }
    count = 0;
}
