#include "engine/library/exp_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/library/exp_errors.h"
#include "engine/library/exp_tree.h"
#include "engine/library/little_endian.h"

namespace kura {

namespace {

int32_t ValueLength(const TExpToken& token) { return std::max(token.Size, 0); }

// Appends items to the record of one token at a fixed place of the buffer.
class RecordWriter {
 public:
  RecordWriter(std::vector<uint8_t>& buffer, int32_t position)
      : buffer_(buffer), position_(static_cast<size_t>(position)) {}

  void Item(const void* bytes, size_t length) {
    if (buffer_.size() < position_ + 4 + length) buffer_.resize(position_ + 4 + length, 0);
    EncodeFixed32(&buffer_[position_], static_cast<uint32_t>(length));
    position_ += 4;
    if (length > 0) std::memcpy(&buffer_[position_], bytes, length);
    position_ += length;
  }
  void Text(const std::string& text) { Item(text.data(), text.size()); }
  void Byte(uint8_t value) { Item(&value, 1); }
  void Fixed16(uint16_t value) {
    uint8_t bytes[2];
    EncodeFixed16(bytes, value);
    Item(bytes, 2);
  }
  void Fixed32(uint32_t value) {
    uint8_t bytes[4];
    EncodeFixed32(bytes, value);
    Item(bytes, 4);
  }
  // The first Size bytes of the value buffer; bytes beyond the buffer's capacity are zeros.
  void Value(const TExpToken& token) {
    const size_t length = static_cast<size_t>(ValueLength(token));
    std::vector<uint8_t> bytes(length, 0);
    const size_t held = std::min(length, static_cast<size_t>(token.DataSize()));
    if (held > 0) std::memcpy(bytes.data(), token.Value(), held);
    Item(bytes.data(), length);
  }

 private:
  std::vector<uint8_t>& buffer_;
  size_t position_;
};

void WriteRecord(TExpToken& token, std::vector<uint8_t>& buffer, int32_t position) {
  token.WritePos = position;
  RecordWriter writer(buffer, position);
  writer.Text(token.Text);
  writer.Byte(token.Kind);
  writer.Byte(token.Code);
  writer.Byte(token.OptimizeLevel);
  writer.Text(token.ColumnName);
  writer.Fixed16(static_cast<uint16_t>(token.FieldNo));
  writer.Fixed32(static_cast<uint32_t>(ValueLength(token)));
  writer.Value(token);
  writer.Byte(token.IsNull ? 1 : 0);
  writer.Fixed32(static_cast<uint32_t>(token.PartialLength));
  writer.Byte(token.CaseInsensitive ? 1 : 0);
  writer.Byte(token.Reserved);
  writer.Byte(token.DataType);
  writer.Byte(token.SubType);
  writer.Byte(token.Scale);
  writer.Fixed32(static_cast<uint32_t>(token.LeftOffset));
  writer.Fixed32(static_cast<uint32_t>(token.RightOffset));
  writer.Fixed32(static_cast<uint32_t>(token.ArgumentCount()));
  writer.Fixed32(static_cast<uint32_t>(token.ArgsOffset));
}

int32_t StreamNode(TExpToken& token, std::vector<uint8_t>& buffer, int32_t position) {
  int32_t next = position + StreamRecordSize(token);
  token.LeftOffset = 0;
  token.RightOffset = 0;
  token.ArgsOffset = 0;
  if (token.Left != nullptr) {
    token.LeftOffset = next;
    next = StreamNode(*token.Left, buffer, next);
  }
  if (token.Right != nullptr) {
    token.RightOffset = next;
    next = StreamNode(*token.Right, buffer, next);
  }
  if (token.ArgumentCount() > 0) {
    token.ArgsOffset = next;
    for (TExpToken* argument : token.Args) {
      if (argument != nullptr) {
        next = StreamNode(*argument, buffer, next);
      } else {
        TExpToken empty;
        empty.SetDataSize(0);
        next = StreamNode(empty, buffer, next);
      }
    }
  }
  WriteRecord(token, buffer, position);
  return next;
}

[[noreturn]] void RaiseInvalidStream() {
  RaiseExpressionError(KURA_INVALIDFILTER, "", "", "Invalid expression stream", 0, 0);
}

// Reads items of one record, each checked against the end of the buffer.
class RecordReader {
 public:
  RecordReader(const uint8_t* buffer, size_t length, size_t position)
      : buffer_(buffer), length_(length), position_(position) {}

  size_t Position() const { return position_; }

  // The next item's bytes and length.
  const uint8_t* Item(size_t& itemLength) {
    if (length_ - position_ < 4) RaiseInvalidStream();
    itemLength = DecodeFixed32(buffer_ + position_);
    position_ += 4;
    if (itemLength > length_ - position_) RaiseInvalidStream();
    const uint8_t* bytes = buffer_ + position_;
    position_ += itemLength;
    return bytes;
  }
  const uint8_t* FixedItem(size_t width) {
    size_t itemLength = 0;
    const uint8_t* bytes = Item(itemLength);
    if (itemLength != width) RaiseInvalidStream();
    return bytes;
  }
  std::string Text() {
    size_t itemLength = 0;
    const uint8_t* bytes = Item(itemLength);
    return std::string(reinterpret_cast<const char*>(bytes), itemLength);
  }
  uint8_t Byte() { return *FixedItem(1); }
  bool Flag() {
    const uint8_t value = Byte();
    if (value > 1) RaiseInvalidStream();
    return value == 1;
  }
  uint16_t Fixed16() { return DecodeFixed16(FixedItem(2)); }
  uint32_t Fixed32() { return DecodeFixed32(FixedItem(4)); }

 private:
  const uint8_t* buffer_;
  size_t length_;
  size_t position_;
};

// Reads the record at position into token and answers the end of the record.
size_t ReadRecord(TExpToken& token, const uint8_t* buffer, size_t length, size_t position,
                  uint32_t& argumentCount) {
  token.ReadPos = static_cast<int32_t>(position);
  RecordReader reader(buffer, length, position);
  token.Text = reader.Text();
  token.Kind = reader.Byte();
  token.Code = reader.Byte();
  token.OptimizeLevel = reader.Byte();
  token.ColumnName = reader.Text();
  token.FieldNo = static_cast<int16_t>(reader.Fixed16());
  const uint32_t size = reader.Fixed32();
  if (size > static_cast<uint32_t>(INT32_MAX)) RaiseInvalidStream();
  size_t valueLength = 0;
  const uint8_t* value = reader.Item(valueLength);
  if (valueLength != size) RaiseInvalidStream();
  token.SetSize(static_cast<int32_t>(size));
  token.SetDataSize(static_cast<int32_t>(size));
  if (size > 0) std::memcpy(token.Value(), value, size);
  token.IsNull = reader.Flag();
  token.PartialLength = static_cast<int32_t>(reader.Fixed32());
  token.CaseInsensitive = reader.Flag();
  token.Reserved = reader.Byte();
  token.DataType = reader.Byte();
  token.SubType = reader.Byte();
  token.Scale = reader.Byte();
  token.LeftOffset = static_cast<int32_t>(reader.Fixed32());
  token.RightOffset = static_cast<int32_t>(reader.Fixed32());
  argumentCount = reader.Fixed32();
  token.ArgsOffset = static_cast<int32_t>(reader.Fixed32());
  return reader.Position();
}

TExpToken* LoadNode(const uint8_t* buffer, size_t length, size_t& position, int32_t depth,
                    int32_t& nodes) {
  if (depth > MaxStreamDepth || ++nodes > MaxExpressionTokens) RaiseInvalidStream();
  TExpressionPtr token(new TExpToken);
  uint32_t argumentCount = 0;
  size_t next = ReadRecord(*token, buffer, length, position, argumentCount);
  // Offsets must name exactly the place where the reader finds each child: the stream is read
  // sequentially, and a stream whose offsets say otherwise was not written by a writer of ours.
  auto readChild = [&](int32_t offset) -> TExpToken* {
    if (offset == 0) return nullptr;
    if (static_cast<uint32_t>(offset) != next) RaiseInvalidStream();
    return LoadNode(buffer, length, next, depth + 1, nodes);
  };
  token->Left = readChild(token->LeftOffset);
  token->Right = readChild(token->RightOffset);
  if ((argumentCount == 0) != (token->ArgsOffset == 0)) RaiseInvalidStream();
  if (argumentCount > 0) {
    if (static_cast<uint32_t>(token->ArgsOffset) != next) RaiseInvalidStream();
    // Every argument needs a record of its own: a count the rest of the buffer cannot hold is
    // refused before anything is allocated for it.
    if (argumentCount > (length - next) / StreamRecordFixedSize) RaiseInvalidStream();
    token->Args.assign(argumentCount, nullptr);
    for (uint32_t i = 0; i < argumentCount; ++i)
      token->Args[i] = LoadNode(buffer, length, next, depth + 1, nodes);
  }
  position = next;
  return token.release();
}

TExpTokenKind EncodeKind(TExpTokenKind kind) {
  switch (kind) {
    case 4:
      return 12;
    case 5:
      return 4;
    case 6:
      return 5;
    case 7:
      return 6;
    case 8:
      return 10;
    default:
      return kind;
  }
}

TExpTokenKind DecodeKind(TExpTokenKind kind) {
  switch (kind) {
    case 12:
      return 4;
    case 4:
      return 5;
    case 5:
      return 6;
    case 6:
      return 7;
    case 10:
      return 8;
    default:
      return kind;
  }
}

void RenumberKinds(TExpToken* tree, TExpTokenKind (*renumber)(TExpTokenKind)) {
  if (tree == nullptr) return;
  RenumberKinds(tree->Left, renumber);
  RenumberKinds(tree->Right, renumber);
  for (TExpToken* argument : tree->Args) RenumberKinds(argument, renumber);
  tree->Kind = renumber(tree->Kind);
}

}  // namespace

int32_t StreamRecordSize(const TExpToken& token) {
  return StreamRecordFixedSize + static_cast<int32_t>(token.Text.size()) +
         static_cast<int32_t>(token.ColumnName.size()) + ValueLength(token);
}

int32_t StreamExpression(TExpToken* tree, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (tree == nullptr) return 0;
  return StreamNode(*tree, buffer, 0);
}

int32_t LoadExpression(const uint8_t* buffer, size_t length, TExpToken*& tree) {
  if (buffer == nullptr || length == 0) return 0;
  size_t position = 0;
  int32_t nodes = 0;
  tree = LoadNode(buffer, length, position, 1, nodes);
  return static_cast<int32_t>(position);
}

void EncodeTokenKinds(TExpToken* tree) { RenumberKinds(tree, EncodeKind); }

void DecodeTokenKinds(TExpToken* tree) { RenumberKinds(tree, DecodeKind); }

}  // namespace kura
