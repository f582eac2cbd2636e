! Writes reference fields of F, E, D, ES, EN and G editing, one per line:
!   kind  bits(hex)  edit  w  d  e  k  sign  round  |field|
! The values are a fixed list of edge cases plus a deterministic
! pseudo-random set; see tools/gen_gfortran_real_edit.sh.
program real_edit
  implicit none
  integer, parameter :: nd = 22
  character(len=2), parameter :: edits(nd) = [character(len=2) :: &
       'F','F','F','F','F','F','F','F','E','E','E','E','E','D','D','ES','ES','ES','EN','EN','EN','E']
  integer, parameter :: ws(nd) = [8,10,12,20,24,30,6,40, 12,24,10,15,13, 12,24, 12,24,10, 12,24,14, 40]
  integer, parameter :: ds(nd) = [3,0,5,6,16,20,2,30,  4,16,3,7,4,    4,16,  4,16,3,  4,16,5, 30]
  integer, parameter :: es(nd) = [0,0,0,0,0,0,0,0,     0,0,0,0,3,     0,0,   0,0,0,   0,0,0, 0]
  character(len=2), parameter :: rounds(6) = ['  ','RN','RZ','RD','RU','RC']
  real(8) :: v8(160)
  real(4) :: v4(80)
  integer :: n8, n4, i, j, r, s, kk
  integer(8) :: seed
  integer :: ks(4) = [-1, 1, 2, -2]
  integer, parameter :: ng = 12
  ! The last two (d = 0) are used only with 1P.
  integer, parameter :: gws(ng + 2) = [8, 9, 10, 11, 12, 13, 14, 10, 12, 9, 6, 15, 9, 9]
  integer, parameter :: gds(ng + 2) = [5, 5, 5, 5, 5, 5, 5, 3, 5, 2, 1, 7, 0, 0]
  integer, parameter :: ges(ng + 2) = [5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 3, 2, 0]

  n8 = 0
  call add8(0d0); call add8(-0d0); call add8(1d0); call add8(-1d0); call add8(0.5d0)
  call add8(0.05d0); call add8(0.005d0); call add8(2.5d0); call add8(-2.5d0); call add8(0.125d0)
  call add8(1.5d0); call add8(99.7d0); call add8(999.9999d0); call add8(1d22); call add8(1d-5)
  call add8(123.456d0); call add8(1234.5678d0); call add8(0.1d0); call add8(1d0/3d0)
  call add8(-2d0/3d0); call add8(3.141592653589793d0); call add8(huge(1d0)); call add8(tiny(1d0))
  call add8(4.9406564584124654d-324); call add8(9.9999d0); call add8(0.09999d0); call add8(-0.004d0)
  call add8(12345.678d0); call add8(0.0625d0); call add8(1d15); call add8(123456789012345678d0)
  call add8(9.995d0); call add8(0.45d0); call add8(-0.55d0); call add8(1d100); call add8(1d-100)
  call add8(5d-1 + epsilon(1d0)); call add8(8.5d0); call add8(7.5d0); call add8(1d-3)
  seed = 12345_8
  do while (n8 < 160)
    call add8(rnd8())
  end do
  n4 = 0
  call add4(0.0); call add4(-0.0); call add4(1.0); call add4(0.5); call add4(2.5); call add4(-0.05)
  call add4(99.7); call add4(3.1415927); call add4(huge(1.0)); call add4(tiny(1.0)); call add4(transfer(1, 1.0))
  call add4(1e10); call add4(0.1); call add4(1.0/3.0); call add4(20.501961); call add4(16777216.0)
  do while (n4 < 80)
    call add4(real(rnd8(), 4))
  end do

  do i = 1, n8
    do j = 1, nd
      call out8(v8(i), j, 0, 'SS', 1)
      if (i <= 70) then
        do r = 2, 6
          call out8(v8(i), j, 0, 'SS', r)
        end do
      end if
      if (i <= 50) then
        do s = 1, 4
          kk = ks(s)
          if (edits(j) /= 'F' .and. .not. (-ds(j) < kk .and. kk < ds(j) + 2)) cycle
          if (edits(j) == 'EN' .or. edits(j) == 'ES') cycle
          call out8(v8(i), j, kk, 'SP', 1)
        end do
        call out8(v8(i), j, 0, 'SP', 5)
      end if
    end do
  end do
  do i = 1, n4
    do j = 1, nd
      call out4(v4(i), j, 0, 'SS', 1)
      if (i <= 30) then
        do r = 2, 6
          call out4(v4(i), j, 0, 'SS', r)
        end do
        call out4(v4(i), j, 1, 'SP', 1)
      end if
    end do
  end do

  ! G fields: the F or E form chosen by magnitude, F forms that overflow,
  ! zeros with d = 0 under a scale factor.
  do i = 1, 60
    do j = 1, ng
      call outg8(v8(i), j, 0, 1)
      if (i <= 20) then
        do r = 3, 5
          call outg8(v8(i), j, 0, r)
        end do
      end if
    end do
  end do
  do i = 1, 30
    do j = 1, ng
      call outg4(v4(i), j, 0, 1)
    end do
  end do
  do j = 1, ng
    call outg8(-10000d0, j, 0, 1); call outg8(10000d0, j, 0, 1); call outg8(99999.5d0, j, 0, 1)
    call outg4(-10000.0, j, 0, 1); call outg4(0.0, j, 0, 1)
  end do
  do i = 1, 40
    call outg8(v8(i), ng + 1, 1, 1); call outg8(v8(i), ng + 2, 1, 1)
  end do
  call outg4(0.0, ng + 1, 1, 1); call outg4(0.0, ng + 2, 1, 1); call outg4(-0.0, ng + 1, 1, 1)

contains

  subroutine add8(x)
    real(8), intent(in) :: x
    n8 = n8 + 1
    v8(n8) = x
  end subroutine

  subroutine add4(x)
    real(4), intent(in) :: x
    n4 = n4 + 1
    v4(n4) = x
  end subroutine

  ! Random doubles with decimal exponents spread over -30 .. 30.
  function rnd8() result(x)
    real(8) :: x
    integer(8) :: a, b
    seed = ieor(seed, ishft(seed, 13)); seed = ieor(seed, ishft(seed, -7)); seed = ieor(seed, ishft(seed, 17))
    a = iand(seed, 2147483647_8)
    seed = ieor(seed, ishft(seed, 13)); seed = ieor(seed, ishft(seed, -7)); seed = ieor(seed, ishft(seed, 17))
    b = iand(seed, 2147483647_8)
    x = (real(a, 8) / 2147483648d0) * 10d0 ** (mod(b, 61_8) - 30)
    if (mod(b, 7_8) == 3) x = -x
  end function

  function fmt_of(j, k, sgn, r) result(f)
    integer, intent(in) :: j, k, r
    character(len=2), intent(in) :: sgn
    character(len=64) :: f
    character(len=16) :: dsc
    if (es(j) > 0) then
      write (dsc, '(A,I0,".",I0,"E",I0)') trim(edits(j)), ws(j), ds(j), es(j)
    else
      write (dsc, '(A,I0,".",I0)') trim(edits(j)), ws(j), ds(j)
    end if
    if (r > 1) then
      write (f, '("(",A,",",A,",",I0,"P,",A,")")') rounds(r), sgn, k, trim(dsc)
    else
      write (f, '("(",A,",",I0,"P,",A,")")') sgn, k, trim(dsc)
    end if
  end function

  subroutine emit(kind, bits, j, k, sgn, r, field)
    integer, intent(in) :: kind, j, k, r
    integer(8), intent(in) :: bits
    character(len=2), intent(in) :: sgn
    character(len=*), intent(in) :: field
    character(len=2) :: rr
    rr = rounds(r)
    if (r == 1) rr = '--'
    if (kind == 8) then
      write (*, '(I0,1X,Z16.16,1X,A,1X,I0,1X,I0,1X,I0,1X,I0,1X,A,1X,A,1X,"|",A,"|")') &
           kind, bits, trim(edits(j)), ws(j), ds(j), es(j), k, sgn, rr, field
    else
      write (*, '(I0,1X,Z8.8,1X,A,1X,I0,1X,I0,1X,I0,1X,I0,1X,A,1X,A,1X,"|",A,"|")') &
           kind, bits, trim(edits(j)), ws(j), ds(j), es(j), k, sgn, rr, field
    end if
  end subroutine

  subroutine out8(x, j, k, sgn, r)
    real(8), intent(in) :: x
    integer, intent(in) :: j, k, r
    character(len=2), intent(in) :: sgn
    character(len=64) :: buf
    write (buf, fmt_of(j, k, sgn, r)) x
    call emit(8, transfer(x, 0_8), j, k, sgn, r, buf(1:ws(j)))
  end subroutine

  subroutine out4(x, j, k, sgn, r)
    real(4), intent(in) :: x
    integer, intent(in) :: j, k, r
    character(len=2), intent(in) :: sgn
    character(len=64) :: buf
    integer(4) :: b4
    b4 = transfer(x, 0)
    write (buf, fmt_of(j, k, sgn, r)) x
    call emit(4, iand(int(b4, 8), 4294967295_8), j, k, sgn, r, buf(1:ws(j)))
  end subroutine

  subroutine outg(kind, bits, j, k, r, field)
    integer, intent(in) :: kind, j, k, r
    integer(8), intent(in) :: bits
    character(len=*), intent(in) :: field
    character(len=2) :: rr
    rr = rounds(r)
    if (r == 1) rr = '--'
    if (kind == 8) then
      write (*, '(I0,1X,Z16.16,1X,"G",1X,I0,1X,I0,1X,I0,1X,I0,1X,"SS",1X,A,1X,"|",A,"|")') &
           kind, bits, gws(j), gds(j), ges(j), k, rr, field
    else
      write (*, '(I0,1X,Z8.8,1X,"G",1X,I0,1X,I0,1X,I0,1X,I0,1X,"SS",1X,A,1X,"|",A,"|")') &
           kind, bits, gws(j), gds(j), ges(j), k, rr, field
    end if
  end subroutine

  function fmt_g(j, k, r) result(f)
    integer, intent(in) :: j, k, r
    character(len=64) :: f
    character(len=16) :: dsc
    if (ges(j) > 0) then
      write (dsc, '("G",I0,".",I0,"E",I0)') gws(j), gds(j), ges(j)
    else
      write (dsc, '("G",I0,".",I0)') gws(j), gds(j)
    end if
    if (r > 1) then
      write (f, '("(",A,",",I0,"P,",A,")")') rounds(r), k, trim(dsc)
    else
      write (f, '("(",I0,"P,",A,")")') k, trim(dsc)
    end if
  end function

  subroutine outg8(x, j, k, r)
    real(8), intent(in) :: x
    integer, intent(in) :: j, k, r
    character(len=64) :: buf
    write (buf, fmt_g(j, k, r)) x
    call outg(8, transfer(x, 0_8), j, k, r, buf(1:gws(j)))
  end subroutine

  subroutine outg4(x, j, k, r)
    real(4), intent(in) :: x
    integer, intent(in) :: j, k, r
    character(len=64) :: buf
    integer(4) :: b4
    b4 = transfer(x, 0)
    write (buf, fmt_g(j, k, r)) x
    call outg(4, iand(int(b4, 8), 4294967295_8), j, k, r, buf(1:gws(j)))
  end subroutine

end program
