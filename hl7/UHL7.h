// HL7 data types and segments of the site's profile.
#pragma once

#include "BoundedText.h"
#include "CodedTypes.h"
#include "Composite.h"
#include "DateTime.h"
#include "DateTypes.h"
#include "Encoding.h"
#include "Errors.h"
#include "Numbers.h"
#include "ObservationTypes.h"
#include "PersonTypes.h"
#include "Regional.h"
#include "Segment.h"
#include "Segment_MSH.h"
