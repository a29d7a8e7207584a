#pragma once
// XXE sections on the way out. They are read by the UUE decoder kind, which
// tells the two apart by the first data line.

#include "coders/IdMessageCoderUUE.h"

class TIdMessageEncoderXXE : public TIdMessageEncoderUUEBase {
public:
  TIdMessageEncoderXXE();
};

class TIdMessageEncoderInfoXXE : public TIdMessageEncoderInfo {
public:
  TIdMessageEncoderInfoXXE() : TIdMessageEncoderInfo(CreateMessageEncoder<TIdMessageEncoderXXE>) {}
};
