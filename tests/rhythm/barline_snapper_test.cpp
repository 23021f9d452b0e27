/*
 * Checks how RequantiseAtBarline adjusts notes around the end of the given bar, and how
 * VstBarlineContainer sorts times into regions around such a line. The tests fill the shared track
 * record with bars and notes, make the call and read the notes back, since the call returns 0
 * whether or not a note moved. A failure raised inside must not escape, must leave earlier changes
 * in place and must free both mutexes.
 */
#include "rhythm/barline_snapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "model/globals.h"
#include "platform/win32.h"
#include "rhythm_test_support.h"

namespace {

using Span = std::pair<float, float>;

class BarlineSnapperTest : public rhythm_test::RhythmTrackTest {
protected:
    // The comparison is exact, so a note with a NaN time would fail here; the failure test reads
    // the fields directly instead.
    std::vector<Span> Spans() {
        std::vector<Span> spans;
        for (uint32_t n = 0; n < NoteCount(); ++n) {
            spans.emplace_back(Note(n).notatedStart, Note(n).notatedEnd);
            // The performed times move with the notated ones.
            EXPECT_EQ(Note(n).start, Note(n).notatedStart) << n;
            EXPECT_EQ(Note(n).end, Note(n).notatedEnd) << n;
        }
        return spans;
    }

    // Whether another thread can take the mutex now.
    static bool FreeForOthers(HANDLE mutex) {
        // A Win32 mutex can be taken again by the thread that owns it, so a lock left held by the
        // test's own thread would only show from another one. That thread must also release what
        // it took.
        bool taken = false;
        std::thread other([&] {
            taken = WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
            if (taken) ReleaseMutex(mutex);
        });
        other.join();
        return taken;
    }
};

struct SnapCase {
    const char* name;
    std::vector<Span> notes;
    std::vector<Span> expected;
};

// Bars of 2 s, the new bar line at 4.0 s: q = 0.1 s.
TEST_F(BarlineSnapperTest, NotesNextToTheBarLine) {
    // A short note before the line moves whole: 3.8 to 3.95 shifts by 0.2 to 4.0 to 4.15, but ends
    // at 4.1 if the next note starts there. With the next note at 4.05 only half a quantum would
    // be left, and nothing moves.
    const SnapCase cases[] = {
        {"crossing start is cut", {{3.75f, 4.5f}}, {{4.0f, 4.5f}}},
        {"moved whole", {{3.8f, 3.95f}, {4.2f, 5.0f}}, {{4.0f, 4.15f}, {4.2f, 5.0f}}},
        {"moved whole, next not near", {{3.8f, 3.95f}}, {{4.0f, 4.15f}}},
        {"moved up to the next note", {{3.8f, 3.95f}, {4.1f, 5.0f}}, {{4.0f, 4.1f}, {4.1f, 5.0f}}},
        {"no room after the line", {{3.8f, 3.95f}, {4.05f, 5.0f}}, {{3.8f, 3.95f}, {4.05f, 5.0f}}},
        {"end cut at the line", {{3.0f, 4.05f}}, {{3.0f, 4.0f}}},
        {"two starts and an end",
         {{3.5f, 4.1f}, {3.75f, 5.0f}, {3.8f, 5.0f}},
         {{3.5f, 4.1f}, {3.75f, 5.0f}, {3.8f, 5.0f}}},
        {"far from the line", {{2.5f, 3.0f}, {4.6f, 5.0f}}, {{2.5f, 3.0f}, {4.6f, 5.0f}}},
    };
    for (const SnapCase& c : cases) {
        // gtest has already run SetUp once, so tearing down first keeps the calls paired from case
        // to case.
        TearDown();
        SetUp();
        SetBars(2, 2.0);
        for (const Span& span : c.notes) AddNoteAt(span.first, span.second);
        EXPECT_EQ(RequantiseAtBarline(1), 0);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(Spans()[i].first, c.expected[i].first, 1e-5) << c.name;
            EXPECT_NEAR(Spans()[i].second, c.expected[i].second, 1e-5) << c.name;
        }
    }
}

TEST_F(BarlineSnapperTest, RegionsAroundTheLine) {
    SetBars(2, 2.0);
    VstBarlineContainer container(4.0f, 2.0f);
    EXPECT_FLOAT_EQ(container.quantum, 0.1f);
    struct Case {
        float time;
        int32_t kind;
    };
    for (const Case& c :
         {Case{1.0f, 0}, Case{3.5999f, 1}, Case{3.65f, 1}, Case{3.7f, 2}, Case{3.9999f, 3},
          Case{4.2f, 3}, Case{4.35f, 4}, Case{4.4f, 5}, Case{9.0f, 5}}) {
        const BarlineEvent* event = container.addEvent(0, c.time, 1);
        EXPECT_EQ(event->region->kind, c.kind) << c.time;
        // Positive before the line, negative after it: 3.65 gives 0.35, 4.2 gives -0.2.
        EXPECT_FLOAT_EQ(event->offset, 4.0f - c.time);
    }
    std::vector<BarlineEvent*> found;
    // Region 3 lies on both sides of the line and holds 3.9999 and 4.2. Both were added with 1 as
    // the last argument, so asking for 2 finds nothing.
    EXPECT_EQ(container.collect(3, 1, found), 2u);
    EXPECT_EQ(container.collect(3, 2, found), 0u);
    try {
        container.Note(5);
        ADD_FAILURE() << "no exception";
    } catch (const VstException& failure) {
        EXPECT_EQ(failure.message, "MVNote(5)");
        EXPECT_EQ(failure.location, "VstBarlineContainer::Note()");
    }
    try {
        // NaN compares false with any bound, so no region can claim it.
        container.addEvent(0, std::numeric_limits<float>::quiet_NaN(), 2);
        ADD_FAILURE() << "no exception";
    } catch (const VstException& failure) {
        EXPECT_EQ(failure.message, "Regions do not contain event");
        EXPECT_EQ(failure.location, "VstBarlineContainer::addEvent()");
    }
}

TEST_F(BarlineSnapperTest, FailureInsideKeepsEarlierChangesAndFreesTheLocks) {
    g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    SetBars(3, 2.0);
    AddNoteAt(3.8, 3.95);
    const uint32_t broken = AddNoteAt(5.0, 6.1);
    EXPECT_EQ(RequantiseAtBarline(1), 0);
    EXPECT_NEAR(Note(0).notatedStart, 4.0f, 1e-5);

    // A note time that is not a number raises inside; nothing is thrown out.
    Note(broken).notatedStart = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NO_THROW(EXPECT_EQ(RequantiseAtBarline(2), 0));
    EXPECT_NEAR(Note(0).notatedStart, 4.0f, 1e-5);
    // The end stays past the line at 6.0; once the start is a number again, the same call cuts it
    // there.
    EXPECT_NEAR(Note(broken).notatedEnd, 6.1f, 1e-5);
    ASSERT_NE(g_barlineMutex, nullptr);
    EXPECT_TRUE(FreeForOthers(g_barlineMutex));
    EXPECT_TRUE(FreeForOthers(g_modelMutex));

    // The next call runs as usual.
    Note(broken).notatedStart = Note(broken).start = 5.0f;
    const HANDLE mutex = g_barlineMutex;
    EXPECT_EQ(RequantiseAtBarline(2), 0);
    EXPECT_NEAR(Note(broken).notatedEnd, 6.0f, 1e-5);
    EXPECT_EQ(g_barlineMutex, mutex);  // made once

    CloseHandle(g_modelMutex);
    // Cleared so that later code does not wait on a closed handle.
    g_modelMutex = nullptr;
}

TEST_F(BarlineSnapperTest, TrackWithoutBarsOrNotes) {
    EXPECT_EQ(RequantiseAtBarline(0), 0);
    SetBars(1, 2.0);
    EXPECT_EQ(RequantiseAtBarline(0), 0);
    AddNoteAt(1.9, 2.6);
    EXPECT_EQ(RequantiseAtBarline(0), 0);
    EXPECT_NEAR(Note(0).notatedStart, 2.0f, 1e-5);  // crossing start cut at 2.0
}

}  // namespace
