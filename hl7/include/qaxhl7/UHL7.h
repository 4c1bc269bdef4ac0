// HL7 data types and segments of the site's profile.
#pragma once

#include <qaxhl7/BoundedText.h>
#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/Composite.h>
#include <qaxhl7/DateTime.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Numbers.h>
#include <qaxhl7/ObservationTypes.h>
#include <qaxhl7/PersonTypes.h>
#include <qaxhl7/Regional.h>
#include <qaxhl7/Segment.h>
#include <qaxhl7/Segment_MSH.h>
