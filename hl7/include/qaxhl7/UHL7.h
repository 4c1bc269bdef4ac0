// HL7 data types, segments and segment groups of the site's profile.
#pragma once

#include <qaxhl7/BoundedText.h>
#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/Composite.h>
#include <qaxhl7/DateTime.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/Encoding.h>
#include <qaxhl7/Errors.h>
#include <qaxhl7/Groups.h>
#include <qaxhl7/Numbers.h>
#include <qaxhl7/ObservationTypes.h>
#include <qaxhl7/PersonTypes.h>
#include <qaxhl7/Regional.h>
#include <qaxhl7/Segment.h>
#include <qaxhl7/SegmentCatalog.h>
#include <qaxhl7/SegmentRegistry.h>
#include <qaxhl7/Segment_MSH.h>
#include <qaxhl7/Segments_Ack.h>
#include <qaxhl7/Segments_Clinical.h>
#include <qaxhl7/Segments_Patient.h>
#include <qaxhl7/Segments_Scheduling.h>
#include <qaxhl7/Segments_Site.h>
#include <qaxhl7/Segments_Visit.h>
