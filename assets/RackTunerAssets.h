#pragma once

// The rack tuner's face picture and its segment display font, compiled in as plain byte
// arrays outside the resource catalogue (the tuner display takes them directly).  Read-only
// data, usable from any thread.

extern const char* const rackTunerFacePng;     // PNG, 2172 x 724
extern const int rackTunerFacePngSize;
extern const char* const rackTunerFontTtf;     // TrueType, DSEG (SIL Open Font License)
extern const int rackTunerFontTtfSize;
