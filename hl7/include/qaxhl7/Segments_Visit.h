// The visit segments: patient visit and additional visit information.
#pragma once

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/PersonTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// Patient visit, as the site fills it: every position from 1 to 52. The
// attending doctors repeat, and the list starts empty.
class TSegment_PV1_QAX : public Segment<TSegment_PV1_QAX> {
public:
    // Only Set_ID depends on the argument. The other members take the starting values declared
    // below, which is why the amounts need no mention here.
    explicit TSegment_PV1_QAX(int NbreVisit) : Set_ID(FormatSetID(NbreVisit)) {}
    TSegment_PV1_QAX() : TSegment_PV1_QAX(0) {}

    BoundedText<3> Name = "PV1";
    BoundedText<4> Set_ID;
    BoundedText<1> Patient_Class;
    TCompositePL Assigned_Patient_Location;
    BoundedText<10> Admission_Type;
    TCompositeCX Preadmit_Number;
    TCompositePL Prior_Patient_Location;
    // The only repeating field of the segment. The other doctors and the provider, at positions 8,
    // 9, 17 and 52, are single members, so there is room for one of each.
    List<TCompositeXCN> Attending_Doctor;
    TCompositeXCN Referring_Doctor;
    TCompositeXCN Consulting_Doctor;
    BoundedText<60> Hospital_Service;
    TCompositePL Temporary_Location;
    BoundedText<2> Preadmit_Test_Indicator;
    BoundedText<2> Re_admission_Indicator;
    BoundedText<20> Admit_Source;
    BoundedText<10> Ambulatory_Status;
    BoundedText<2> Vip_Indicator;
    TCompositeXCN Admitting_Doctor;
    BoundedText<10> Patient_Type;
    TCompositeCX Visit_Number;
    TCompositeFC Financial_Class;
    BoundedText<2> Charge_Price_Indicator;
    BoundedText<2> Courtesy_Code;
    BoundedText<2> Credit_Rating;
    BoundedText<2> Contract_Code;
    TCompositeDT Contract_Effective_Date;
    // Amounts start at -1 and not at 0, which keeps one that nobody set distinct from a real zero.
    // Code that adds these doubles has to test for -1 first: 100 plus an untouched amount would
    // give 99.
    double Contract_Amount = -1;
    double Contract_Period = -1;
    BoundedText<2> Interest_Code;
    BoundedText<1> Transfer_To_Bad_Debt_Code;
    TCompositeDT Transfer_To_Bad_Debt_Date;
    BoundedText<10> Bad_Debt_Agency_Code;
    double Bad_Debt_Transfer_Amount = -1;
    double Bad_Debt_Recovery_Amount = -1;
    BoundedText<1> Delete_Account_Indicator;
    TCompositeDT Delete_Account_Date;
    BoundedText<10> Discharge_Disposition;
    BoundedText<25> Discharged_To_Location;
    TCompositeCE Diet_Type;
    BoundedText<2> Servicing_Facility;
    BoundedText<1> Bed_Status;
    BoundedText<2> Account_Status;
    TCompositePL Pending_Location;
    TCompositePL Prior_Temporary_Location;
    TCompositeTS Admit_DateTime;
    TCompositeTS Discharge_DateTime;
    // These four start at -1 like the contract amounts. Nothing here computes one from another, so
    // balance, charges, adjustments and payments agree only if the caller makes them agree.
    double Current_Patient_Balance = -1;
    double Total_Charges = -1;
    double Total_Adjustments = -1;
    double Total_Payments = -1;
    TCompositeCX Alternate_Visit_ID;
    BoundedText<1> Visit_Indicator;
    TCompositeXCN Other_Healthcare_Provider;

    // Appends a doctor and returns the new element for the caller to fill in. Each call adds an
    // entry even if its result is left unused, so call it once per doctor.
    TCompositeXCN& AddAttending_Doctor() { return Attending_Doctor.Add(); }

    // Covers 0 to 52 without a gap, one call per position. The visitor meets texts, composites,
    // doubles and a list here, so it has to accept all four kinds. The numbers are written out by
    // hand: keep each one with its member when lines are moved or added.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Patient_Class));
        v(3, QAX_FIELD(s.Assigned_Patient_Location));
        v(4, QAX_FIELD(s.Admission_Type));
        v(5, QAX_FIELD(s.Preadmit_Number));
        v(6, QAX_FIELD(s.Prior_Patient_Location));
        // The whole list goes out in one call: three doctors are three repetitions at position 7
        // and do not push Referring_Doctor away from 8.
        v(7, QAX_FIELD(s.Attending_Doctor));
        v(8, QAX_FIELD(s.Referring_Doctor));
        v(9, QAX_FIELD(s.Consulting_Doctor));
        v(10, QAX_FIELD(s.Hospital_Service));
        v(11, QAX_FIELD(s.Temporary_Location));
        v(12, QAX_FIELD(s.Preadmit_Test_Indicator));
        v(13, QAX_FIELD(s.Re_admission_Indicator));
        v(14, QAX_FIELD(s.Admit_Source));
        v(15, QAX_FIELD(s.Ambulatory_Status));
        v(16, QAX_FIELD(s.Vip_Indicator));
        v(17, QAX_FIELD(s.Admitting_Doctor));
        v(18, QAX_FIELD(s.Patient_Type));
        v(19, QAX_FIELD(s.Visit_Number));
        v(20, QAX_FIELD(s.Financial_Class));
        v(21, QAX_FIELD(s.Charge_Price_Indicator));
        v(22, QAX_FIELD(s.Courtesy_Code));
        v(23, QAX_FIELD(s.Credit_Rating));
        v(24, QAX_FIELD(s.Contract_Code));
        v(25, QAX_FIELD(s.Contract_Effective_Date));
        v(26, QAX_FIELD(s.Contract_Amount));
        v(27, QAX_FIELD(s.Contract_Period));
        v(28, QAX_FIELD(s.Interest_Code));
        v(29, QAX_FIELD(s.Transfer_To_Bad_Debt_Code));
        v(30, QAX_FIELD(s.Transfer_To_Bad_Debt_Date));
        v(31, QAX_FIELD(s.Bad_Debt_Agency_Code));
        v(32, QAX_FIELD(s.Bad_Debt_Transfer_Amount));
        v(33, QAX_FIELD(s.Bad_Debt_Recovery_Amount));
        v(34, QAX_FIELD(s.Delete_Account_Indicator));
        v(35, QAX_FIELD(s.Delete_Account_Date));
        v(36, QAX_FIELD(s.Discharge_Disposition));
        v(37, QAX_FIELD(s.Discharged_To_Location));
        v(38, QAX_FIELD(s.Diet_Type));
        v(39, QAX_FIELD(s.Servicing_Facility));
        v(40, QAX_FIELD(s.Bed_Status));
        v(41, QAX_FIELD(s.Account_Status));
        v(42, QAX_FIELD(s.Pending_Location));
        v(43, QAX_FIELD(s.Prior_Temporary_Location));
        v(44, QAX_FIELD(s.Admit_DateTime));
        v(45, QAX_FIELD(s.Discharge_DateTime));
        v(46, QAX_FIELD(s.Current_Patient_Balance));
        v(47, QAX_FIELD(s.Total_Charges));
        v(48, QAX_FIELD(s.Total_Adjustments));
        v(49, QAX_FIELD(s.Total_Payments));
        v(50, QAX_FIELD(s.Alternate_Visit_ID));
        v(51, QAX_FIELD(s.Visit_Indicator));
        v(52, QAX_FIELD(s.Other_Healthcare_Provider));
    }
};

// Additional visit information: the site fills six positions and leaves the
// others empty.
class TSegment_PV2 : public Segment<TSegment_PV2> {
public:
    // This segment has no Set_ID, since position 1 is already a location, and so it needs no
    // numbering constructor.
    BoundedText<3> Name = "PV2";
    TCompositePL Prior_Pending_Location;
    TCompositeCE Accommodation_Code;
    TCompositeCE Admit_Reason;
    TCompositeCE Transfer_Reason;
    TCompositeDT Expected_Admit_Date;
    BoundedText<1> Visit_Protection_Indicator;

    // A value received at a position not listed here has no member to hold it. When the message is
    // written back without it, the profile check reports the value as dropped.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Prior_Pending_Location));
        v(2, QAX_FIELD(s.Accommodation_Code));
        v(3, QAX_FIELD(s.Admit_Reason));
        v(4, QAX_FIELD(s.Transfer_Reason));
        // The numbering jumps from 4 to 8, then to 22, leaving 5 to 7 and 9 to 21 without a
        // member. These are places in the line, so they must not be closed up to 5 and 6.
        v(8, QAX_FIELD(s.Expected_Admit_Date));
        v(22, QAX_FIELD(s.Visit_Protection_Indicator));
    }
};

}  // namespace qax
