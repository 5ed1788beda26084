#include "store/journal/stamped_header.h"

#include <gtest/gtest.h>

#include <string>

#include "store/journal/part_fixture.h"

namespace dbv::journal {
namespace {

class Header : public PartFixture {
 protected:
  Header() : PartFixture(1000) {}
  std::uint64_t sum(const std::string& bytes) {
    return header_fingerprint(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  StampedHeader header;
};

// The file's first bytes are read once; each stamp then starts where the one
// before left them, until they are forgotten.
TEST_F(Header, StampsFollowTheHeaderFromOneOperationToTheNext) {
  std::string after = file.substr(0, kStampedHeader);
  after.replace(4, 3, "XYZ");
  Stamp stamp;
  ASSERT_TRUE(header.stamp(faults, handle, {{4, "XYZ"}, {500, "far"}}, 1000, 1003, &stamp));
  EXPECT_EQ(faults.counts().read, 1);
  EXPECT_EQ(stamp.header_before, sum(file.substr(0, kStampedHeader)));
  EXPECT_EQ(stamp.header_after, sum(after));
  EXPECT_EQ(stamp.size_before, 1000u);
  EXPECT_EQ(stamp.size_after, 1003u);
  ASSERT_TRUE(header.stamp(faults, handle, {{500, "far"}}, 1003, 1003, &stamp));
  EXPECT_EQ(faults.counts().read, 1) << "known from the stamp before";
  EXPECT_EQ(stamp.header_before, sum(after));
  EXPECT_EQ(stamp.header_after, sum(after)) << "nothing of the header written";
  header.forget();
  ASSERT_TRUE(header.stamp(faults, handle, {}, 1000, 1000, &stamp));
  EXPECT_EQ(faults.counts().read, 2);
  EXPECT_EQ(stamp.header_before, sum(file.substr(0, kStampedHeader))) << "read afresh";
}

// A header that cannot be read whole fails the stamp; an empty file has
// zeros for its header.
TEST_F(Header, AnUnreadableHeaderFailsTheStamp) {
  Stamp stamp;
  faults.cut(FaultFiles::Kind::kRead, 1, 10);
  EXPECT_FALSE(header.stamp(faults, handle, {}, 1000, 1000, &stamp));
  faults.fail(FaultFiles::Kind::kRead, 1, dos::kReadFault);
  EXPECT_FALSE(header.stamp(faults, handle, {}, 1000, 1000, &stamp));
  ASSERT_TRUE(header.stamp(faults, handle, {}, 0, 5, &stamp));
  EXPECT_EQ(stamp.header_before, sum(std::string(kStampedHeader, '\0')));
}

}  // namespace
}  // namespace dbv::journal
