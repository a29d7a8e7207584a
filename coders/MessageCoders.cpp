/*
 * Registers the MIME and UUE decoder kinds and the MIME, UUE and XXE encoder kinds under those
 * names. XXE gets no decoder entry because the UUE decoder kind reads XXE sections as well.
 */
#include "coders/MessageCoders.h"

#include <memory>

#include "coders/IdMessageCoder.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"

void RegisterMessageCoders() {
  // The order decides which decoder kind is asked first about a body line.
  TIdMessageDecoderList::AddDecoderInfo("MIME", std::make_unique<TIdMessageDecoderInfoMIME>());
  TIdMessageDecoderList::AddDecoderInfo("UUE", std::make_unique<TIdMessageDecoderInfoUUE>());
  TIdMessageEncoderList::AddEncoderInfo("MIME", std::make_unique<TIdMessageEncoderInfoMIME>());
  TIdMessageEncoderList::AddEncoderInfo("UUE", std::make_unique<TIdMessageEncoderInfoUUE>());
  TIdMessageEncoderList::AddEncoderInfo("XXE", std::make_unique<TIdMessageEncoderInfoXXE>());
}
