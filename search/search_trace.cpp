// placeholder, filled in by the search-list work
