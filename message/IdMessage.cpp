/*
 * Builds a message that owns all its lists, address items, header lists, parts and boundary stack,
 * then empties its fields through ClearMessage. Encoding and AttachmentEncoding are kept in step
 * by SetEncoding, and a Date of 0 stands for "use the time of writing".
 */
#include "message/IdMessage.h"

#include "net/IdEvents.h"

using pochta::StringList;

// Made in this order; the parts collection's encoder lookup is the one step
// that can fail, and what was made before it is freed with the members.
TIdMessage::TIdMessage(TIdBaseComponent* owner)
    : TIdBaseComponent(owner),
      body_(std::make_unique<StringList>()),
      recipients_(std::make_unique<TIdEMailAddressList>(this)),
      bccList_(std::make_unique<TIdEMailAddressList>(this)),
      ccList_(std::make_unique<TIdEMailAddressList>(this)),
      parts_(std::make_unique<TIdMessageParts>(this)),
      newsGroups_(std::make_unique<StringList>()),
      rawHeaders_(std::make_unique<TIdHeaderList>()),
      from_(std::make_unique<TIdEMailAddressItem>()),
      replyTo_(std::make_unique<TIdEMailAddressList>(this)),
      sender_(std::make_unique<TIdEMailAddressItem>()),
      extraHeaders_(std::make_unique<TIdHeaderList>()),
      receiptRecipient_(std::make_unique<TIdEMailAddressItem>()),
      boundaryStack_(std::make_unique<TIdMIMEBoundary>()) {
  // Inside the constructor this call reaches this class's ClearMessage even when a subclass
  // overrides it. The call leaves Date at 0.
  ClearMessage();
  // SetEncoding is not used here because it would set AttachmentEncoding again, which already
  // holds "MIME".
  encoding_ = meMIME;  // directly: AttachmentEncoding is already "MIME"
}

TIdMessage::~TIdMessage() = default;

void TIdMessage::SetEncoding(TIdMessageEncoding encoding) {
  encoding_ = encoding;
  SetAttachmentEncoding(encoding == meUU ? "UUE" : "MIME");
}

// Set to false while Date is 0, the current time is stored, so UseNowForDate then reads false. Set
// to false while a date is already present, that date stays unchanged.
void TIdMessage::SetUseNowForDate(bool useNow) {
  if (useNow)
    date_ = 0;
  else if (date_ == 0)
    date_ = pochta::Now();
}

void TIdMessage::InitializeIso(TTransfer& transfer, char& headerEncoding, std::string& charSet) {
  pochta::Fire(OnInitializeISO, transfer, headerEncoding, charSet);
}

void TIdMessage::ClearMessage() {
  ccList_->Clear();
  bccList_->Clear();
  date_ = 0;
  from_->SetText("");
  newsGroups_->Clear();
  organization_.clear();
  headerCharactersLost_ = 0;
  references_.clear();
  replyTo_->Clear();
  subject_.clear();
  recipients_->Clear();
  priority_ = mpNormal;
  receiptRecipient_->SetText("");
  contentType_.clear();
  charSet_.clear();
  contentTransferEncoding_.clear();
  contentDisposition_.clear();
  sender_->SetText("");
  rawHeaders_->Clear();
  extraHeaders_->Clear();
  boundaryStack_->ClearBoundaries();
  // Date was just set to 0, so this call leaves it at 0 and the message writes the current time.
  SetUseNowForDate(true);
  mailboxFlags_.reset();

  parts_->Clear();
  body_->Clear();
}
