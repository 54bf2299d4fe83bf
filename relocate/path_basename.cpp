// placeholder, filled in by the relocation work
