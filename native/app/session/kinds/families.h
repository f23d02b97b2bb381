#pragma once
// The kind families, each adding its rows to the table (table.cpp). Inside this folder only.
#include <vector>

#include "app/session/kinds.h"

namespace tavonel::kinds {

void addMediaFiles(std::vector<KindRow>& rows);
void addStills(std::vector<KindRow>& rows);
void addStreams(std::vector<KindRow>& rows);
void addScreenGrabs(std::vector<KindRow>& rows);
void addCameras(std::vector<KindRow>& rows);
void addGenerated(std::vector<KindRow>& rows);
void addComposites(std::vector<KindRow>& rows);
void addGuests(std::vector<KindRow>& rows);
void addWebPages(std::vector<KindRow>& rows);
void addPlaylists(std::vector<KindRow>& rows);
void addReplay(std::vector<KindRow>& rows);
void addRequestsOnly(std::vector<KindRow>& rows);

}  // namespace tavonel::kinds
