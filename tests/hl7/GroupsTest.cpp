// The groups of repeated segments: how they start, the set identifiers their
// entries get, and the observation group taking a given observation.
#include <gtest/gtest.h>

#include <qaxhl7/UHL7.h>

namespace qax {
namespace {

TEST(Groups, StartEmptyButTheQueryResponseWithOneBlock) {
    EXPECT_EQ(TAssocie().Ass.size(), 0u);
    EXPECT_EQ(TDiag().Diag.size(), 0u);
    EXPECT_EQ(TObserve().Obs.size(), 0u);
    EXPECT_EQ(TNotesComments().NC.size(), 0u);
    EXPECT_EQ(TRessService().RessS.size(), 0u);
    EXPECT_EQ(TRessPerson().RessP.size(), 0u);
    TArray_PID_NK1_ZI1_QRI blocks;
    ASSERT_EQ(blocks.K22.size(), 1u);
    EXPECT_EQ(blocks.K22[0].Patient.Set_ID, "0001");
    EXPECT_EQ(blocks.K22[0].Associe.Ass.size(), 0u);
}

TEST(Groups, NewEntriesAreNumberedByTheirPlace) {
    TAssocie associe;
    for (int i = 0; i < 3; ++i) associe.AddSegmentAssocie();
    EXPECT_EQ(associe.Ass[0].Set_ID, "0001");
    EXPECT_EQ(associe.Ass[2].Set_ID, "0003");
    EXPECT_EQ(associe.Ass[2].GenererSegment(), "NK1|0003");

    TDiag diag;
    EXPECT_EQ(diag.AddSegmentDiag().Set_ID, "0001");
    TNotesComments notes;
    notes.AddSegmentNotes();
    EXPECT_EQ(notes.AddSegmentNotes().Set_ID, "0002");
    TRessService services;
    EXPECT_EQ(services.AddSegmentRessS().Set_ID, "0001");
    TRessPerson persons;
    EXPECT_EQ(persons.AddSegmentRessP().Set_ID, "0001");

    // From the 10 000th entry on, the first four digits of the number.
    TAssocie many;
    for (int i = 0; i < 10000; ++i) many.AddSegmentAssocie();
    EXPECT_EQ(many.Ass[9998].Set_ID, "9999");
    EXPECT_EQ(many.Ass[9999].Set_ID, "1000");
}

// An entry handed out by Add stays valid while more are added: the sanitizer
// build catches a write through a reference into storage that moved.
TEST(Groups, EntriesStayWhereTheyAreWhenMoreAreAdded) {
    List<BoundedText<10>> texts;
    auto& first = texts.Add();
    for (int i = 0; i < 100; ++i) texts.Add();
    first = "x";
    EXPECT_EQ(texts[0], "x");

    TAssocie associe;
    TSegment_NK1& kin = associe.AddSegmentAssocie();
    for (int i = 0; i < 100; ++i) associe.AddSegmentAssocie();
    kin.Set_ID = "0042";
    EXPECT_EQ(associe.Ass[0].GenererSegment(), "NK1|0042");

    TArray_PID_NK1_ZI1_QRI blocks;
    TPID_NK1_ZI1_QRI& block = blocks.AddSegmentK22();
    for (int i = 0; i < 100; ++i) blocks.AddSegmentK22();
    block.Patient.Set_ID = "0007";
    EXPECT_EQ(blocks.K22[1].Patient.Set_ID, "0007");

    // A copy holds entries of its own.
    List<BoundedText<10>> copy = texts;
    copy[0] = "y";
    EXPECT_EQ(texts[0], "x");
    EXPECT_EQ(copy[0], "y");
}

TEST(Groups, ObservationGroupKeepsTheGivenObservation) {
    TObserve observe;
    TSegment_OBX observation(0);
    observation.LireSegment("OBX||CE|ARO^Alerte||C1~Desc");
    TSegment_OBX& kept = observe.AddSegmentObserve(std::move(observation));
    EXPECT_EQ(kept.Set_ID, "0000");
    ASSERT_EQ(observe.Obs.size(), 1u);
    EXPECT_NE(dynamic_cast<const TCompositeARO*>(observe.Obs[0].Observation_Value.get()), nullptr);
    EXPECT_EQ(observe.AddSegmentObserve(TSegment_OBX(7)).Set_ID, "0007");
}

TEST(Groups, BlocksAddWithTheirOwnNextOfKin) {
    TArray_PID_NK1_ZI1_QRI blocks;
    TPID_NK1_ZI1_QRI& second = blocks.AddSegmentK22();
    second.Associe.AddSegmentAssocie();
    EXPECT_EQ(blocks.K22.size(), 2u);
    EXPECT_EQ(blocks.K22[1].Patient.Set_ID, "0001");
    EXPECT_EQ(blocks.K22[1].Associe.Ass.size(), 1u);
    EXPECT_EQ(blocks.K22[0].Associe.Ass.size(), 0u);
}

}  // namespace
}  // namespace qax
