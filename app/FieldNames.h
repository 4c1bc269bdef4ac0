// Names of the places of a segment, as the profile's classes declare them
// ("PID-5" -> "Patient_Name", "PID-5.1" -> the name of its first component).
// The names are learnt from the classes' own field lister: a segment line with a
// value at every position is read into the class, and each field and component
// it lists gives its place and name. A value that the class reads as a composite
// is then given components (and those subcomponents), so that every declared
// level is named. Segments without a class have no names.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qax::viewer {

class FieldNames {
public:
    // The name of a place without repetition index ("PID-5.1"), or "" when the
    // segment has no class or the class does not declare that place. For OBX,
    // `observation` (the identifier, OBX-3.1) chooses the class of the
    // observation value, OBX-5, whose components are named by it.
    const std::string& Name(std::string_view segment, std::string_view place,
                            std::string_view observation = {});

    // Every named place of a segment class.
    const std::map<std::string, std::string>& Names(std::string_view segment,
                                                    std::string_view observation = {});

private:
    std::map<std::string, std::map<std::string, std::string>, std::less<>> cache_;
};

// A place as FieldNames keys it: the repetition indexes left out
// ("PID-11[2].3" -> "PID-11.3", "OBX[2]-5" -> "OBX-5").
std::string NameKey(std::string_view place);

}  // namespace qax::viewer
