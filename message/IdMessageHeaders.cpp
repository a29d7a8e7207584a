// The mapping between a message's fields and its header lines, both ways.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "coders/IdCoderHeader.h"
#include "coders/IdMessageCoder.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/ByteText.h"
#include "platform/CodePage.h"

using pochta::ConvertError;
using pochta::EqualsNoCase;
using pochta::npos;
using pochta::StringList;
using pochta::Trim;
using pochta::UpperCase;

namespace {

// POCHTA_VERSION comes from CMake's project version, as --version prints it.
constexpr std::string_view kLibrary = "Pochta " POCHTA_VERSION;

// A Content-Type's character set parameter: the first "CHARSET=" wherever it
// stands, from its name to the end of its value, and the value in upper case.
struct CharSetParameter {
  std::size_t begin = npos;
  std::size_t end = npos;
  std::string value;
};

CharSetParameter FindCharSetParameter(std::string_view contentType) {
  constexpr std::string_view name = "CHARSET=";
  const std::string upper = UpperCase(contentType);
  CharSetParameter found;
  const std::size_t at = upper.find(name);
  if (at == npos) return found;
  found.begin = at;
  const std::size_t valueAt = at + name.size();
  const std::string_view rest = std::string_view(upper).substr(valueAt);
  if (rest.starts_with('"')) {
    const std::size_t close = rest.find('"', 1);
    found.value = rest.substr(1, close == npos ? npos : close - 1);
    found.end = close == npos ? upper.size() : valueAt + close + 1;
  } else {
    const std::size_t semicolon = rest.find(';');
    found.value = rest.substr(0, semicolon);
    found.end = semicolon == npos ? upper.size() : valueAt + semicolon;
  }
  return found;
}

// A message read earlier already names its character set in ContentType, so
// the parameter goes in once: kept when it agrees, else replaced in place.
void PutCharSet(std::string& contentType, const std::string& charSet) {
  if (charSet.empty()) return;
  const std::string parameter = "charset=\"" + charSet + "\"";
  const CharSetParameter given = FindCharSetParameter(contentType);
  if (given.begin == npos)
    contentType = contentType.empty() ? parameter : contentType + ";\r\n\t" + parameter;
  else if (!EqualsNoCase(Trim(given.value), Trim(charSet)))
    contentType.replace(given.begin, given.end - given.begin, parameter);
}

// Items joined by ","; an item holding a control byte, a blank, a double
// quote or a comma is quoted, its quotes doubled.
std::string CommaText(const StringList& items) {
  if (items.Count() == 1 && items[0].empty()) return "\"\"";
  std::string text;
  for (int i = 0; i < items.Count(); ++i) {
    const std::string& item = items[i];
    if (i > 0) text += ',';
    const bool quote = std::any_of(item.begin(), item.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',';
    });
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (const char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// A field that does not parse keeps what its parser read.
void ReadAddress(TIdEMailAddressItem& item, std::string_view text) {
  try {
    item.SetText(text);
  } catch (const EIdEmailParseError&) {
  }
}

void ReadAddresses(TIdEMailAddressList& list, std::string_view text) {
  try {
    list.SetAddressesText(text);
  } catch (const EIdEmailParseError&) {
  }
}

TIdMessagePriority PriorityOf(std::string_view text) {
  const std::string lower = pochta::LowerCase(text);
  if (lower.find("urgent") != npos) return mpHigh;
  if (lower.find("non-priority") != npos) return mpLow;
  const std::string_view trimmed = Trim(text);
  const auto blank = std::find_if(trimmed.begin(), trimmed.end(), pochta::IsBlank);
  const std::string_view first = Trim(trimmed.substr(0, static_cast<std::size_t>(blank - trimmed.begin())));
  const int number = pochta::ParseDecimal(first).value_or(3);
  // Numbers outside 1 to 5 wrap to 8 bits and are written back as they came.
  return static_cast<TIdMessagePriority>(static_cast<std::uint8_t>(static_cast<unsigned>(number) - 1u));
}

}  // namespace

namespace {

// What the header says of a body without parts. One of 8-bit bytes names
// their set and says it is 8-bit, unless the message says so itself: a
// reader would take the bytes for ASCII and show other characters.
struct BodyLabel {
  std::string contentType, transferEncoding;
  bool eightBit = false;
};

BodyLabel LabelOfPlainBody(const TIdMessage& message, TTransfer transfer) {
  BodyLabel label{message.ContentType(), message.ContentTransferEncoding()};
  if (message.Encoding() != meMIME || message.Parts().Count() > 0 ||
      FindCharSetParameter(label.contentType).begin != npos)
    return label;
  const std::string charSet = CharsetOfLines(message.Body(), pochta::SystemCodePage());
  if (charSet.empty()) return label;
  label.eightBit = true;
  if (label.contentType.empty()) label.contentType = "text/plain";
  // The writer turns such a body into ISO-2022-JP on its way out.
  PutCharSet(label.contentType, transfer == iso2022jp ? std::string("ISO-2022-JP") : charSet);
  if (label.transferEncoding.empty()) label.transferEncoding = transfer == iso2022jp ? "7bit" : "8bit";
  return label;
}

}  // namespace

std::unique_ptr<TIdHeaderList> TIdMessage::ComposeHeaders() {
  parts_->RecountParts();
  if (encoding_ == meUU) {
    if (parts_->RelatedParts() > 0 || parts_->TextParts() > 0) throw EIdMessageException();
  } else {
    parts_->EncoderKind().PrepareMessageHeaders(*this);
    PutCharSet(contentType_, charSet_);
  }

  TTransfer transfer = bit7;
  char letter = 'B';
  std::string charSet;
  DefaultHeaderCharSet(transfer, letter, charSet);
  const BodyLabel body = LabelOfPlainBody(*this, transfer);
  InitializeIso(transfer, letter, charSet);
  // Windows-1252 text beyond Latin-1 (a euro sign, curly quotes) must not
  // go out labelled Latin-1: a reader would show other characters.
  auto labelOf = [&](std::string_view text) {
    return charSet == "ISO-8859-1" && pochta::SystemCodePage() == 1252 ? pochta::MimeCharsetOfText(text, 1252)
                                                                        : charSet;
  };
  auto words = [&](std::string_view text) { return EncodeHeaderWords(text, "", letter, transfer, labelOf(text)); };
  auto address = [&](const TIdEMailAddressItem& item) {
    return EncodeAddressItem(item, letter, transfer, labelOf(item.Name()));
  };
  auto addresses = [&](const TIdEMailAddressList& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i) names += list.Items(i).Name();
    return EncodeAddressList(list, letter, transfer, labelOf(names));
  };

  auto headers = std::make_unique<TIdHeaderList>();
  headers->Lines() = rawHeaders_->Lines();
  headers->SetHeaderValue("From", address(*from_));
  headers->SetHeaderValue("Subject", words(subject_));
  headers->SetHeaderValue("To", addresses(*recipients_));
  headers->SetHeaderValue("Cc", addresses(*ccList_));
  headers->SetHeaderValue("Newsgroups", CommaText(*newsGroups_));
  if (encoding_ == meMIME) {
    headers->SetHeaderValue("Content-Type", body.contentType);
    if (parts_->Count() > 0 || body.eightBit) headers->SetHeaderValue("MIME-Version", "1.0");
    headers->SetHeaderValue("Content-Transfer-Encoding", body.transferEncoding);
  }
  headers->SetHeaderValue("Sender", sender_->Text());
  headers->SetHeaderValue("Reply-To", addresses(*replyTo_));
  headers->SetHeaderValue("Organization", words(organization_));
  headers->SetHeaderValue("Disposition-Notification-To", address(*receiptRecipient_));
  headers->SetHeaderValue("References", references_);
  headers->SetHeaderValue("Date", FormatInternetDate(UseNowForDate() ? pochta::Now() : date_, false));
  headers->SetHeaderValue("X-Priority", std::to_string(static_cast<int>(priority_) + 1));
  headers->SetHeaderValue("X-Library", kLibrary);
  // Folded as the lines above are: a line break inside an extra line only
  // starts a continuation line, and an empty piece would end the header.
  for (const std::string& line : *extraHeaders_) {
    const std::unique_ptr<StringList> pieces = headers->FoldHeaderLine(line);
    for (std::string& piece : *pieces)
      if (!piece.empty()) headers->Add(std::move(piece));
  }
  return headers;
}

void TIdMessage::InterpretHeaders() {
  auto value = [this](std::string_view name) { return rawHeaders_->HeaderValue(name); };
  headerCharactersLost_ = 0;
  const auto decoded = [&](std::string_view name) {
    return DecodeHeaderWordsKeepingBroken(value(name), &headerCharactersLost_);
  };
  contentType_ = value("Content-Type");
  charSet_ = FindCharSetParameter(contentType_).value;
  contentTransferEncoding_ = value("Content-Transfer-Encoding");
  contentDisposition_ = value("Content-Disposition");
  subject_ = decoded("Subject");
  ReadAddress(*from_, decoded("From"));
  messageId_ = value("Message-Id");
  SplitCommaList(*newsGroups_, value("Newsgroups"));
  ReadAddresses(*recipients_, decoded("To"));
  ReadAddresses(*ccList_, decoded("Cc"));
  organization_ = value("Organization");
  ReadAddress(*receiptRecipient_, decoded("Disposition-Notification-To"));
  if (receiptRecipient_->Text().empty())
    ReadAddress(*receiptRecipient_, decoded("Return-Receipt-To"));
  references_ = value("References");
  ReadAddresses(*replyTo_, decoded("Reply-To"));
  // The system's failure, not the message's: the fields after the date,
  // the boundary above all, are still read before it is raised.
  std::exception_ptr zoneFailure;
  try {
    date_ = ParseInternetDate(value("Date"));
  } catch (const EIdFailedToRetreiveTimeZoneInfo&) {
    zoneFailure = std::current_exception();
  }
  ReadAddress(*sender_, decoded("Sender"));
  const std::string priority = value("Priority");
  priority_ = PriorityOf(priority.empty() ? value("X-Priority") : priority);
  boundaryStack_->PushBoundary(TIdMIMEBoundary::BoundaryFromContentType(contentType_));
  if (zoneFailure) std::rethrow_exception(zoneFailure);
}
