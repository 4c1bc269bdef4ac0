// Two messages compared value by value: what differs at each place, on decoded
// values, whatever delimiters, escapes or empty trailing separators each one
// writes.
#pragma once

#include <string>
#include <vector>

#include <qaxhl7/PlacePattern.h>
#include <qaxhl7/RawMessage.h>

namespace qax {

struct PlaceDifference {
    Place place;    // as the message that splits the value further writes it
    std::string a;  // decoded; "" when the place holds nothing in A
    std::string b;
};

// The places where `a` and `b` hold different values, leaving out the places
// `ignore` covers, field by field in A's order: in each field A's places, then
// those only B fills; the segments only B holds at the end. Places are matched as values of one
// message are: a field without components is its first component ("PID-5" of "DOE" against
// "PID-5.1" of "DOE^JOHN" compares DOE with DOE, and PID-5.2 differs). An empty value is the same
// as none. MSH-1 and MSH-2 are compared as written.
std::vector<PlaceDifference> CompareMessages(const RawMessage& a, const RawMessage& b,
                                             const std::vector<PlacePattern>& ignore = {});

}  // namespace qax
