#pragma once

class DataFolderLock;

// A launch that finds its data folder held by another running copy (in
// another desktop session of the user, or started without a session bus,
// where the single-instance name cannot tell them apart), or owned by another
// user (a run with sudo made it), does not start: it says why, on standard
// error, in the log and to the user (the desktop's notifications, else a
// dialog that closes itself).
namespace DataFolderInUse {

void tell(const DataFolderLock &lock);

} // namespace DataFolderInUse
