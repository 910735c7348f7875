// Every crash state of a recorded run (see crash_states.h).
#include "tests/property/crash_states.h"

#include <set>

#include "tests/property/card_promise.h"
#include "tests/property/seeded_random.h"

namespace property {
namespace {

using Op = FailingCard::Op;

// One change to a folder's entries.
struct EntryChange {
  // The request's index orders this change against the flushes: only a flush with a larger index,
  // and a smaller one than the crash point, makes it sure.
  std::size_t at;      // the request's index
  std::string folder;  // "/", "/d"
  std::string name;    // the entry set or removed
  // Empty unless this is a Move.
  std::string from;    // a rename within the folder: the entry it takes the node from
  ino_t node;
  // Set binds the name to the node. Remove drops the name only while it still names this node.
  // Move does the same drop for `from` and then binds `name`.
  enum class Kind { Set, Remove, Move } kind;
};

// One change to a file's bytes.
struct DataChange {
  std::size_t at;
  ino_t node;
  std::int64_t offset;  // a truncation: the new size
  std::string data;
  // When true, `data` is empty and `offset` holds the size the file is cut or padded to.
  bool truncation;
};

// Expects a path from the card's root. "/d/two.dat" gives "/d", and "/a" has its slash at 0 and so
// gives "/".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The path is relative, so a slash is put in front to give NameOf a slash even at the top level.
// Both the one fixed name and any hidden name ending in ".part", such as ".x.part", count as
// temporaries.
bool IsTemporaryName(const std::string& path) {
  const std::string name = NameOf("/" + path);
  return name == "edog4406.tmp" || (name.starts_with(".") && name.ends_with(".part"));
}

// A write past the end pads the gap with zero bytes. For example, 4 bytes at offset 10 on a 6-byte
// file grow it to 14 bytes, with bytes 6 to 9 zero.
void Apply(const DataChange& change, std::string* bytes) {
  if (change.truncation) {
    bytes->resize(static_cast<std::size_t>(change.offset), '\0');
    return;
  }
  const auto end = static_cast<std::size_t>(change.offset) + change.data.size();
  if (bytes->size() < end) bytes->resize(end, '\0');
  bytes->replace(static_cast<std::size_t>(change.offset), change.data.size(), change.data);
}

// The node check keeps a chosen subset coherent. If "a" held node 3 before the run, and the create
// of a new "a" (node 9) did not reach the card while its unlink did, then "a" still names node 3
// and keeps it.
void Apply(const EntryChange& change, std::map<std::string, std::map<std::string, ino_t>>* folders) {
  auto& entries = (*folders)[change.folder];
  switch (change.kind) {
    case EntryChange::Kind::Set:
      entries[change.name] = change.node;
      break;
    case EntryChange::Kind::Remove: {
      auto it = entries.find(change.name);
      if (it != entries.end() && it->second == change.node) entries.erase(it);
      break;
    }
    case EntryChange::Kind::Move: {
      auto it = entries.find(change.from);
      if (it != entries.end() && it->second == change.node) entries.erase(it);
      entries[change.name] = change.node;
      break;
    }
  }
}

// Turns the request log into entry changes per folder, data changes per file, and flush times, so
// that the card at any crash point can be rebuilt from the pre-run state.
class Recording {
 public:
  // Every path in `model.nodes` other than the root becomes an initial entry. One that is not a
  // file of `model.before` is taken to be a folder.
  Recording(const std::vector<FailingCard::Request>& requests, const CrashModel& model) {
    for (const auto& [path, node] : model.nodes) {
      if (path == "/") continue;
      initialEntries_[FolderOf(path)][NameOf(path)] = node;
      const std::string relative = path.substr(1);
      auto file = model.before.find(relative);
      if (file != model.before.end()) {
        initialBytes_[node] = file->second;
      } else {
        folderNodes_[node] = path;
      }
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const FailingCard::Request& r = requests[i];
      // The driver stores 0 for a served request, including a write that succeeded, so any other
      // result means the backing folder did not change.
      if (r.result != 0) continue;  // refused: nothing changed
      switch (r.op) {
        case Op::Create:
          entries_.push_back({i, FolderOf(r.path), NameOf(r.path), "", r.node, EntryChange::Kind::Set});
          break;
        case Op::Mkdir:
          entries_.push_back({i, FolderOf(r.path), NameOf(r.path), "", r.node, EntryChange::Kind::Set});
          folderNodes_[r.node] = r.path;
          break;
        case Op::Unlink:
        case Op::Rmdir:
          entries_.push_back({i, FolderOf(r.path), NameOf(r.path), "", r.node, EntryChange::Kind::Remove});
          break;
        case Op::Rename:
          // A rename within one folder is a single entry change and so reaches the card whole.
          // Across folders it splits into a removal and a binding that may reach separately, which
          // leaves the file in both folders or in neither.
          if (FolderOf(r.path) == FolderOf(r.to)) {
            entries_.push_back({i, FolderOf(r.to), NameOf(r.to), NameOf(r.path), r.node, EntryChange::Kind::Move});
          } else {
            entries_.push_back({i, FolderOf(r.path), NameOf(r.path), "", r.node, EntryChange::Kind::Remove});
            entries_.push_back({i, FolderOf(r.to), NameOf(r.to), "", r.node, EntryChange::Kind::Set});
          }
          break;
        case Op::Write:
          data_.push_back({i, r.node, r.offset, r.data, false});
          break;
        case Op::Truncate:
          data_.push_back({i, r.node, r.offset, "", true});
          break;
        case Op::Fsync:
          fileFlushes_[r.node].push_back(i);
          break;
        case Op::FsyncDir:
          folderFlushes_[r.path].push_back(i);
          break;
        case Op::Flush:
          break;  // a close: it asks nothing of the card
      }
    }
  }

  // The changes made before request `point` that no flush has yet made sure of.
  struct Open {
    std::vector<const EntryChange*> entries;
    std::vector<const DataChange*> data;
    std::size_t size() const { return entries.size() + data.size(); }
  };
  // A change is open when it came before `point` and no flush of its folder (by path) or its file
  // (by node) came strictly between it and `point`. The index order of Open, entries first and
  // then data, is the order in which `kept` is read.
  Open OpenAt(std::size_t point) const {
    Open open;
    for (const EntryChange& change : entries_)
      if (change.at < point && !Flushed(folderFlushes_, change.folder, change.at, point)) open.entries.push_back(&change);
    for (const DataChange& change : data_)
      if (change.at < point && !Flushed(fileFlushes_, change.node, change.at, point)) open.data.push_back(&change);
    return open;
  }

  // The card after a crash at `point`, with the open changes that `kept` says reached it.
  Tree State(std::size_t point, const Open& open, const std::vector<bool>& kept) const {
    // Reached changes are held by address, because entries and data are two kinds of change and
    // the pointers into the recording's vectors pick out each one uniquely.
    std::set<const void*> reached;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (!kept[i]) continue;
      if (i < open.entries.size()) reached.insert(open.entries[i]);
      else reached.insert(open.data[i - open.entries.size()]);
    }
    // A change counts when it came before the crash and either a flush made it sure or the choice
    // kept it.
    auto counts = [&](const void* change, std::size_t at, bool flushed) {
      return at < point && (flushed || reached.count(change));
    };
    // Changes are applied in request order on top of the pre-run state, so a later binding of a
    // name overrides an earlier one.
    std::map<std::string, std::map<std::string, ino_t>> folders = initialEntries_;
    for (const EntryChange& change : entries_)
      if (counts(&change, change.at, Flushed(folderFlushes_, change.folder, change.at, point))) Apply(change, &folders);
    std::map<ino_t, std::string> bytes = initialBytes_;
    for (const DataChange& change : data_)
      if (counts(&change, change.at, Flushed(fileFlushes_, change.node, change.at, point))) Apply(change, &bytes[change.node]);
    Tree tree;
    Walk("/", "", folders, bytes, &tree, 0);
    return tree;
  }

 private:
  // The flush must be strictly later than the change and strictly earlier than the crash point.
  // With a change at 4 and an fsync at 7, a crash at point 7 leaves the change unflushed, and a
  // crash at point 8 finds it flushed.
  template <typename Key>
  static bool Flushed(const std::map<Key, std::vector<std::size_t>>& flushes, const Key& key, std::size_t at,
                      std::size_t point) {
    auto it = flushes.find(key);
    if (it == flushes.end()) return false;
    for (std::size_t flush : it->second)
      if (flush > at && flush < point) return true;
    return false;
  }

  void Walk(const std::string& folder, const std::string& prefix,
            const std::map<std::string, std::map<std::string, ino_t>>& folders, const std::map<ino_t, std::string>& bytes,
            Tree* tree, int depth) const {
    auto it = folders.find(folder);
    // The depth bound stops the walk if the entries ever form a loop of folders.
    if (it == folders.end() || depth > 16) return;
    for (const auto& [name, node] : it->second) {
      auto sub = folderNodes_.find(node);
      // A node that is a folder continues the walk under that folder's path. Any other node is a
      // file, and a file whose bytes never reached the card is empty.
      if (sub != folderNodes_.end()) {
        Walk(sub->second, prefix + name + "/", folders, bytes, tree, depth + 1);
      } else {
        auto content = bytes.find(node);
        (*tree)[prefix + name] = content == bytes.end() ? std::string() : content->second;
      }
    }
  }

  // Folder path, then entry name, then node, as the card stood before the run.
  std::map<std::string, std::map<std::string, ino_t>> initialEntries_;
  // Bytes of each file node before the run. New files start empty.
  std::map<ino_t, std::string> initialBytes_;
  std::map<ino_t, std::string> folderNodes_;  // a folder's node to the path its entries are kept under
  std::vector<EntryChange> entries_;
  std::vector<DataChange> data_;
  // Indices of the fsync requests for each file node.
  std::map<ino_t, std::vector<std::size_t>> fileFlushes_;
  // Indices of the fsyncdir requests for each folder path.
  std::map<std::string, std::vector<std::size_t>> folderFlushes_;
};

// The choices of open changes to build at one crash point.
std::vector<std::vector<bool>> Choices(std::size_t open, const CrashModel& model, SeededRandom& random) {
  std::vector<std::vector<bool>> choices;
  // All 2^open subsets are enumerated when they fit the bound, with bit i of the mask meaning open
  // change i reached the card. For example, 3 open changes give 8 states. The `open < 63` test
  // keeps the shift in range.
  if (open < 63 && (std::uint64_t{1} << open) <= model.mostStatesPerPoint) {
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << open); ++mask) {
      std::vector<bool> kept(open);
      for (std::size_t i = 0; i < open; ++i) kept[i] = (mask >> i) & 1;
      choices.push_back(std::move(kept));
    }
    return choices;
  }
  // With too many subsets, the extremes come first: none reached and all reached.
  choices.push_back(std::vector<bool>(open, false));
  choices.push_back(std::vector<bool>(open, true));
  // Each loop step adds two choices, so the list can end one above the bound.
  for (std::size_t i = 0; i < open && choices.size() < model.mostStatesPerPoint; ++i) {
    std::vector<bool> allBut(open, true);
    allBut[i] = false;
    choices.push_back(std::move(allBut));
    std::vector<bool> only(open, false);
    only[i] = true;
    choices.push_back(std::move(only));
  }
  // The rest are drawn with each change kept at even odds, from the one generator seeded by the
  // model, so a run repeats exactly for the same seed.
  while (choices.size() < model.mostStatesPerPoint) {
    std::vector<bool> kept(open);
    for (std::size_t i = 0; i < open; ++i) kept[i] = random.Percent(50);
    choices.push_back(std::move(kept));
  }
  return choices;
}

}  // namespace

// Crash point 0 lies before any request, and point `requests.size()` lies after the last one, so
// there are `requests.size() + 1` points.
CrashCheck CheckCrashStates(const std::vector<FailingCard::Request>& requests, const CrashModel& model) {
  CrashCheck check;
  const Recording recording(requests, model);
  SeededRandom random(model.seed);
  for (std::size_t point = 0; point <= requests.size(); ++point) {
    ++check.points;
    const Recording::Open open = recording.OpenAt(point);
    for (const std::vector<bool>& kept : Choices(open.size(), model, random)) {
      ++check.states;
      Tree state = recording.State(point, open, kept);
      // A crash may leave the run's temporaries for the next run to sweep, so they are dropped
      // before the promise is checked.
      std::erase_if(state, [](const auto& entry) { return IsTemporaryName(entry.first); });
      // A `successFrom` beyond the number of requests never counts as the success box. Otherwise
      // every point from `successFrom` on does.
      const Ended ended = point >= model.successFrom && model.successFrom < requests.size() + 1 ? Ended::AtSuccess
                                                                                               : Ended::Otherwise;
      const std::vector<std::string> broken = BrokenPromises(model.before, model.meant, state, ended);
      if (broken.empty()) continue;
      ++check.broken;
      if (check.examples.size() < 5) {
        std::string example = "a crash after request " + std::to_string(point) + " of " +
                              std::to_string(requests.size()) + " (" + std::to_string(open.size()) +
                              " changes open, these reached the card:";
        for (std::size_t i = 0; i < kept.size(); ++i)
          if (kept[i]) {
            // Each kept change is reported by the index of the request that made it, not by its
            // place in Open.
            const std::size_t at = i < open.entries.size() ? open.entries[i]->at : open.data[i - open.entries.size()]->at;
            example += " " + std::to_string(at);
          }
        example += "):";
        for (const std::string& line : broken) example += "\n    " + line;
        check.examples.push_back(std::move(example));
      }
    }
  }
  return check;
}

}  // namespace property
