#pragma once
// Machine and free memory of the host, in GiB.

class qroHostMemorySummary {
public:
    void setTotalSystemMemGiB(double value) { TotalSystemMemGiB = value; }
    double getTotalSystemMemGiB() const { return TotalSystemMemGiB; }
    void setTotalFreeSystemMemGiB(double value) { TotalFreeSystemMemGiB = value; }
    // The getter spells out "Memory"; callers rely on that name.
    double getTotalFreeSystemMemoryGiB() const { return TotalFreeSystemMemGiB; }

private:
    double TotalSystemMemGiB = 0.0;
    double TotalFreeSystemMemGiB = 0.0;
};
