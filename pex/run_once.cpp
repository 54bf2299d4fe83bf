// placeholder, filled in by the pipeline work
