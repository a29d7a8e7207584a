/*
 * Gives XXE part encoding the shared section writer with XXE lines.
 */
#include "coders/IdMessageCoderXXE.h"

#include "coders/IdCoderXXE.h"

TIdMessageEncoderXXE::TIdMessageEncoderXXE() : TIdMessageEncoderUUEBase(CreateEncoder<TIdEncoderXXE>) {}
