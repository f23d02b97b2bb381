#pragma once
// Data-driven graphics as the rest of the program reaches them: the binding a template item keeps, its
// source's text and tables, and the rows each bound graphic's source has.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/gfxdata/data_source.h"
#include "app/services/gfxdata/rows.h"
