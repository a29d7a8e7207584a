#pragma once
// One mail message in memory: header fields, plain body lines, MIME parts,
// the header lines exactly as received, and how it is to be written. The
// reader fills it, the writer sends it; the header mapping is ComposeHeaders
// and InterpretHeaders.
//
// Ownership: the message creates and frees its body, lists, address items,
// header lists, parts collection and boundary stack. Setters of those copy
// what they are given. Making a message needs the "MIME" encoder kind in the
// registry (RegisterMessageCoders, coders/MessageCoders.h).

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "coders/IdCoderHeader.h"
#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"
#include "message/IdMIMEBoundary.h"
#include "message/IdMessageParts.h"
#include "net/IdComponent.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

// Values outside the five names survive a round trip through the header
// mapping, hence the 8-bit base.
enum TIdMessagePriority : std::uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum TIdMessageEncoding { meMIME, meUU };

enum TIdMessageFlags { mfAnswered, mfFlagged, mfDeleted, mfDraft, mfSeen, mfRecent };
using TIdMessageFlagsSet = std::bitset<6>;  // indexed by TIdMessageFlags
inline constexpr std::array<const char*, 6> MessageFlagTexts = {"\\Answered", "\\Flagged", "\\Deleted",
                                                                "\\Draft",    "\\Seen",    "\\Recent"};

using TIdInitializeIsoEvent =
    std::function<void(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)>;

class TIdMessage : public TIdBaseComponent {
public:
  // Raises "Message encoder not found: MIME" while no such kind is registered.
  explicit TIdMessage(TIdBaseComponent* owner = nullptr);
  ~TIdMessage() override;

  // Published properties.
  const std::string& AttachmentEncoding() const { return parts_->AttachmentEncoding(); }
  // Leaves Encoding alone; an unknown name changes nothing.
  void SetAttachmentEncoding(std::string_view name) { parts_->SetAttachmentEncoding(name); }
  pochta::StringList& Body() { return *body_; }
  const pochta::StringList& Body() const { return *body_; }
  void SetBody(const pochta::StringList& lines) { *body_ = lines; }
  TIdEMailAddressList& BccList() { return *bccList_; }
  const TIdEMailAddressList& BccList() const { return *bccList_; }
  void SetBccList(const TIdEMailAddressList& list) { bccList_->Assign(list); }
  const std::string& CharSet() const { return charSet_; }
  void SetCharSet(std::string value) { charSet_ = std::move(value); }
  TIdEMailAddressList& CCList() { return *ccList_; }
  const TIdEMailAddressList& CCList() const { return *ccList_; }
  void SetCCList(const TIdEMailAddressList& list) { ccList_->Assign(list); }
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string value) { contentType_ = std::move(value); }
  const std::string& ContentTransferEncoding() const { return contentTransferEncoding_; }
  void SetContentTransferEncoding(std::string value) { contentTransferEncoding_ = std::move(value); }
  const std::string& ContentDisposition() const { return contentDisposition_; }
  void SetContentDisposition(std::string value) { contentDisposition_ = std::move(value); }
  // Local time; 0 writes the current time instead.
  pochta::DateTime Date() const { return date_; }
  void SetDate(pochta::DateTime date) { date_ = date; }
  TIdMessageEncoding Encoding() const { return encoding_; }
  // Also sets AttachmentEncoding: "UUE" for meUU, "MIME" for meMIME.
  void SetEncoding(TIdMessageEncoding encoding);
  TIdHeaderList& ExtraHeaders() { return *extraHeaders_; }
  const TIdHeaderList& ExtraHeaders() const { return *extraHeaders_; }
  void SetExtraHeaders(const pochta::StringList& lines) { extraHeaders_->Lines() = lines.Lines(); }
  TIdEMailAddressItem& From() { return *from_; }
  const TIdEMailAddressItem& From() const { return *from_; }
  void SetFrom(const TIdEMailAddressItem& item) { from_->Assign(item); }
  pochta::StringList& NewsGroups() { return *newsGroups_; }
  const pochta::StringList& NewsGroups() const { return *newsGroups_; }
  void SetNewsGroups(const pochta::StringList& lines) { *newsGroups_ = lines; }
  bool NoEncode() const { return noEncode_; }
  void SetNoEncode(bool value) { noEncode_ = value; }
  bool NoDecode() const { return noDecode_; }
  void SetNoDecode(bool value) { noDecode_ = value; }
  const std::string& Organization() const { return organization_; }
  void SetOrganization(std::string value) { organization_ = std::move(value); }
  TIdMessagePriority Priority() const { return priority_; }
  void SetPriority(TIdMessagePriority priority) { priority_ = priority; }
  TIdEMailAddressItem& ReceiptRecipient() { return *receiptRecipient_; }
  const TIdEMailAddressItem& ReceiptRecipient() const { return *receiptRecipient_; }
  void SetReceiptRecipient(const TIdEMailAddressItem& item) { receiptRecipient_->Assign(item); }
  TIdEMailAddressList& Recipients() { return *recipients_; }
  const TIdEMailAddressList& Recipients() const { return *recipients_; }
  void SetRecipients(const TIdEMailAddressList& list) { recipients_->Assign(list); }
  const std::string& References() const { return references_; }
  void SetReferences(std::string value) { references_ = std::move(value); }
  TIdEMailAddressList& ReplyTo() { return *replyTo_; }
  const TIdEMailAddressList& ReplyTo() const { return *replyTo_; }
  void SetReplyTo(const TIdEMailAddressList& list) { replyTo_->Assign(list); }
  const std::string& Subject() const { return subject_; }
  void SetSubject(std::string value) { subject_ = std::move(value); }
  TIdEMailAddressItem& Sender() { return *sender_; }
  const TIdEMailAddressItem& Sender() const { return *sender_; }
  void SetSender(const TIdEMailAddressItem& item) { sender_->Assign(item); }
  // True exactly when Date is 0.
  bool UseNowForDate() const { return date_ == 0; }
  // True sets Date to 0. False fixes the date at the current time, so that
  // the property reads back as written; a date already set stays.
  void SetUseNowForDate(bool useNow);
  TIdInitializeIsoEvent OnInitializeISO;

  // Public, not published.
  TIdHeaderList& RawHeaders() { return *rawHeaders_; }
  const TIdHeaderList& RawHeaders() const { return *rawHeaders_; }
  TIdMessageParts& Parts() { return *parts_; }
  const TIdMessageParts& Parts() const { return *parts_; }
  TIdMIMEBoundary& BoundaryStack() { return *boundaryStack_; }
  const TIdMIMEBoundary& BoundaryStack() const { return *boundaryStack_; }
  const std::string& MessageId() const { return messageId_; }
  void SetMessageId(std::string value) { messageId_ = std::move(value); }
  const TIdMessageFlagsSet& MailboxFlags() const { return mailboxFlags_; }
  void SetMailboxFlags(const TIdMessageFlagsSet& flags) { mailboxFlags_ = flags; }

  // The header lines to send: the raw lines with the mapped fields set in
  // place, then ExtraHeaders. Only non-empty fields give lines; every value,
  // the extra lines' too, is folded, so none adds a header line (nor, with an
  // empty piece, ends the header early). The caller
  // owns the list. Raises EIdMessageException for a UU message with text or
  // related parts; a MIME message's encoder kind may first rewrite
  // ContentType, and CharSet goes into it unless a charset parameter there
  // names it already (one naming another is replaced), so a message read
  // and written again names its character set once.
  std::unique_ptr<TIdHeaderList> ComposeHeaders();
  // Fills the fields from RawHeaders, which it leaves as they are, and pushes
  // the message's boundary. A field that does not parse keeps what its
  // parser read, an encoded word that does not decode stays as it came, and
  // the other fields are read all the same: a received header is outside
  // input. Only a failing time-zone query raises, once every field is set.
  void InterpretHeaders();
  // Characters of the decoded fields that the system code page lacks and
  // that became a mark, as InterpretHeaders last counted them.
  std::size_t HeaderCharactersLost() const { return headerCharactersLost_; }

  // Hands the header encoding settings to OnInitializeISO, when assigned.
  virtual void InitializeIso(TTransfer& transfer, char& headerEncoding, std::string& charSet);
  // Empties the header fields, raw and extra headers, boundaries, parts and
  // body; keeps Encoding, AttachmentEncoding, NoEncode, NoDecode,
  // OnInitializeISO and MessageId. The constructor runs this class's own
  // version, not an override.
  virtual void ClearMessage();

private:
  std::unique_ptr<pochta::StringList> body_;
  std::unique_ptr<TIdEMailAddressList> recipients_;
  std::unique_ptr<TIdEMailAddressList> bccList_;
  std::unique_ptr<TIdEMailAddressList> ccList_;
  std::unique_ptr<TIdMessageParts> parts_;
  std::unique_ptr<pochta::StringList> newsGroups_;
  std::unique_ptr<TIdHeaderList> rawHeaders_;
  std::unique_ptr<TIdEMailAddressItem> from_;
  std::unique_ptr<TIdEMailAddressList> replyTo_;
  std::unique_ptr<TIdEMailAddressItem> sender_;
  std::unique_ptr<TIdHeaderList> extraHeaders_;
  std::unique_ptr<TIdEMailAddressItem> receiptRecipient_;
  std::unique_ptr<TIdMIMEBoundary> boundaryStack_;

  std::string charSet_;
  std::string contentType_;
  std::string contentTransferEncoding_;
  std::string contentDisposition_;
  pochta::DateTime date_ = 0;
  TIdMessageEncoding encoding_ = meMIME;
  bool noEncode_ = false;
  bool noDecode_ = false;
  std::string organization_;
  std::size_t headerCharactersLost_ = 0;
  TIdMessagePriority priority_ = mpNormal;
  std::string references_;
  std::string subject_;
  std::string messageId_;
  TIdMessageFlagsSet mailboxFlags_;
};
