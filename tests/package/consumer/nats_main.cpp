// Uses the NATS JetStream component: prints a value as a subject token.
#include <qaxhl7/SubjectTemplate.h>
#include <iostream>

int main() {
    std::cout << qax::SubjectTemplate::Token("ADT^A08") << '\n';
}
