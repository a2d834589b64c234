// The relay's bookkeeping in memory: connections and their players, the waiting, the pairs and the invitations.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/foundation/SeededHash.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"

namespace os {

namespace {

using relay::longestOf;

// Every index of a connection or an invitation is kept in step with the maps that own them: a
// signed-in connection sits in its id's bucket of byId_, and an invitation's key sits in byFrom_,
// byTo_ and, while not expired, due_; every removal goes through dropKey or erase so none of them
// keeps a key that is gone.
class MemoryMatchServerState final : public MatchServerState {
 public:
  // order_ gives connections() in the order they were added; players_ holds one Player per
  // connection, so adding the same connection twice lists it twice in order_ but keeps one Player.
  void addConnection(uint32_t connection, double now) override {
    order_.push_back(connection);
    players_[connection].connectedAt = now;
  }
  void removeConnection(uint32_t connection) override {
    // Waiting and pairing go first; the id is read before players_ loses the entry, so the
    // connection leaves its id's bucket, and an id with no connection left loses its bucket.
    removeWaiting(connection);
    unpair(connection);
    auto it = players_.find(connection);
    if (it != players_.end() && !it->second.id.empty()) dropKey(byId_, it->second.id, connection);
    players_.erase(connection);
    std::erase(order_, connection);
  }
  Player* player(uint32_t connection) override {
    auto it = players_.find(connection);
    return it == players_.end() ? nullptr : &it->second;
  }
  std::vector<uint32_t> connections() const override { return order_; }
  // An unknown connection is ignored. Signing in again moves the connection from its old id's
  // bucket to the new one; an empty id leaves it in no bucket.
  void signIn(uint32_t connection, const std::string& id) override {
    Player* p = player(connection);
    if (!p) return;
    if (!p->id.empty()) dropKey(byId_, p->id, connection);
    p->id = id;
    if (!id.empty()) byId_[id].push_back(connection);
  }
  std::vector<uint32_t> connectionsOf(const std::string& id) const override {
    auto it = byId_.find(id);
    return it == byId_.end() ? std::vector<uint32_t>{} : it->second;
  }

  void addWaiting(uint32_t connection, uint32_t group) override {
    // Removing first keeps at most one entry per connection: waiting again moves it to the back
    // with the new group.
    removeWaiting(connection);
    waiting_.emplace_back(connection, group);
  }
  void removeWaiting(uint32_t connection) override {
    std::erase_if(waiting_, [&](const auto& entry) { return entry.first == connection; });
  }
  std::vector<std::pair<uint32_t, uint32_t>> waiting() const override { return waiting_; }

  void pair(uint32_t a, uint32_t b) override {
    // Both are unpaired first so no earlier partner still points at them: with 1-2 and 3-4 paired,
    // pair(1, 3) leaves 2 and 4 with no partner.
    unpair(a);
    unpair(b);
    partners_[a] = b;
    partners_[b] = a;
  }
  std::optional<uint32_t> partner(uint32_t connection) const override {
    auto it = partners_.find(connection);
    if (it == partners_.end()) return std::nullopt;
    return it->second;
  }
  // Both directions are erased; the answer is the partner it had, or nothing when it had none.
  std::optional<uint32_t> unpair(uint32_t connection) override {
    auto it = partners_.find(connection);
    if (it == partners_.end()) return std::nullopt;
    uint32_t other = it->second;
    partners_.erase(it);
    partners_.erase(other);
    return other;
  }

  void addInvitation(const Invitation& invitation) override {
    // Keys only grow, so invitations_ walks in the order invitations were added. One added already
    // expired is indexed by sender and recipient but never enters due_, so removeDueInvitations
    // never hands it back.
    uint64_t key = nextInvitation_++;
    invitations_.emplace(key, invitation);
    byFrom_[invitation.from].push_back(key);
    byTo_[invitation.toId].push_back(key);
    if (!invitation.expired) due_.emplace(invitation.expiresAt, key);
  }
  std::vector<Invitation> invitations() const override {
    std::vector<Invitation> all;
    all.reserve(invitations_.size());
    for (const auto& [key, invitation] : invitations_) all.push_back(invitation);
    return all;
  }
  std::vector<Invitation> invitationsFrom(uint32_t connection) const override {
    std::vector<Invitation> found;
    auto it = byFrom_.find(connection);
    if (it != byFrom_.end())
      for (uint64_t key : it->second) found.push_back(invitations_.at(key));
    return found;
  }
  std::vector<Invitation> removeInvitations(const InvitationMatch& match) override {
    std::vector<uint64_t> keys;
    keys.reserve(invitations_.size());
    // The keys are gathered before any removal, since erase takes entries out of invitations_.
    for (const auto& [key, invitation] : invitations_) keys.push_back(key);
    return removeAmong(keys, match);
  }
  std::vector<Invitation> removeInvitationsFrom(uint32_t connection, const InvitationMatch& match) override {
    auto it = byFrom_.find(connection);
    return it == byFrom_.end() ? std::vector<Invitation>{} : removeAmong(it->second, match);
  }
  std::vector<Invitation> removeInvitationsTo(const std::string& toId, const InvitationMatch& match) override {
    auto it = byTo_.find(toId);
    return it == byTo_.end() ? std::vector<Invitation>{} : removeAmong(it->second, match);
  }
  size_t longestBucket() const override { return std::max(longestOf(byId_), longestOf(byTo_)); }
  std::vector<Invitation> removeDueInvitations(double now) override {
    std::vector<Invitation> removed;
    // due_ is ordered by expiry, then key: its front holds the earliest. With expiries 5, 7 and 9
    // and now 7, the first two are removed and the one at 9 stays.
    while (!due_.empty() && due_.begin()->first <= now) {
      uint64_t key = due_.begin()->second;
      removed.push_back(invitations_.at(key));
      erase(key);
    }
    return removed;
  }

 private:
  // Every copy of `value` leaves the key's bucket, and an emptied bucket is erased, so
  // longestBucket and the lookups meet no empty buckets.
  template <class Index, class Key, class Value>
  static void dropKey(Index& index, const Key& key, Value value) {
    auto it = index.find(key);
    if (it == index.end()) return;
    std::erase(it->second, value);
    if (it->second.empty()) index.erase(it);
  }
  // The invitation's fields are read for the indexes before invitations_ drops it, which ends the
  // reference; a key already gone is ignored.
  void erase(uint64_t key) {
    auto it = invitations_.find(key);
    if (it == invitations_.end()) return;
    const Invitation& invitation = it->second;
    dropKey(byFrom_, invitation.from, key);
    dropKey(byTo_, invitation.toId, key);
    due_.erase({invitation.expiresAt, key});
    invitations_.erase(it);
  }
  // `keys` by value: the index it comes from changes as invitations go.
  std::vector<Invitation> removeAmong(std::vector<uint64_t> keys, const InvitationMatch& match) {
    std::vector<Invitation> removed;
    for (uint64_t key : keys) {
      auto it = invitations_.find(key);
      // A key already removed earlier in this walk, or one `match` refuses, is left alone.
      if (it == invitations_.end() || !match(it->second)) continue;
      removed.push_back(it->second);
      erase(key);
    }
    return removed;
  }

  std::vector<uint32_t> order_;
  std::map<uint32_t, Player> players_;
  std::unordered_map<std::string, std::vector<uint32_t>, os::SeededHash> byId_;  // signed-in connections by id
  // Each entry is a connection and its group, in the order they began waiting.
  std::vector<std::pair<uint32_t, uint32_t>> waiting_;
  // Each pair is stored both ways, a to b and b to a.
  std::map<uint32_t, uint32_t> partners_;
  uint64_t nextInvitation_ = 0;
  std::map<uint64_t, Invitation> invitations_;  // by key, the order they were made
  std::unordered_map<uint32_t, std::vector<uint64_t>> byFrom_;
  std::unordered_map<std::string, std::vector<uint64_t>, os::SeededHash> byTo_;
  std::set<std::pair<double, uint64_t>> due_;  // the ones not yet expired, by expiry
};

}  // namespace

// Each call answers a new, empty state owned by the caller.
std::unique_ptr<MatchServerState> makeMemoryMatchServerState() { return std::make_unique<MemoryMatchServerState>(); }

}  // namespace os
