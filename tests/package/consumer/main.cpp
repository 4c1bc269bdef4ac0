// Parses one MSH line and prints its message control id (MSH-10).
#include <qaxhl7/UDMHL7.h>
#include <qaxhl7/UHL7.h>
#include <iostream>

#if __has_include(<Segment.h>) || __has_include(<Message.h>)
#error "the library's headers must not land directly in the include path"
#endif

int main() {
    qax::TSegment_MSH header;
    header.LireSegment("MSH|^~\\&|APP|FAC|||20240131142530||ADT^A08|MSG0001|P|2.3");
    std::cout << header.Message_Control << '\n';
}
